// Type-out and echo conversions, and the output commands.
#include "interpreter/typeout.h"

#include <string>

#include "interpreter/errors.h"
#include "kuv_test.h"
#include "platform/console.h"
#include "system/flags.h"
#include "terminal/output_commands.h"

namespace {

class TypeoutTest : public KuvTest {
 protected:
  std::string Typed(std::string_view text) {
    TakeOutput();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    TypeText(p, p + text.size());
    return TakeOutput();
  }
  std::string Echoed(uint8_t c) {
    TakeOutput();
    EchoCharacter(c);
    return TakeOutput();
  }
  int writes_ = 0;
};

TEST_F(TypeoutTest, Conversions) {
  struct Case {
    int16_t et;
    int16_t eu;
    std::string text;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {0, -1, "", ""},
      {0, -1, std::string("a\tb\x1b\b\x7f", 6) + std::string(1, '\0'), "a\tb$^H^@"},
      {0, -1, "\a", "\a^G"},
      {0, -1, "\x0b", "\n\n\n\n"},
      {0, -1, "\x0c", "\r\n\n\n\n"},
      {0, -1, "\x1f\x02", "^_^B"},
      {0, -1, "x\r\ny", "x\r\ny"},
      {0, 0, "Ab", "A'B"},
      {0, 1, "Ab", "'AB"},
      {0, 2, "Ab", "AB"},
      {0, -1, "\xe9", "[E9]"},
      {4096, -1, "\xe9", "\xe9"},
      {1, 0, "a\x1b\x01\xe9", "a\x1b\x01\xe9"},  // image mode sends every byte unchanged
  };
  // clang-format on
  for (const auto& c : cases) {
    g_flags.et = c.et;
    g_flags.eu = c.eu;
    EXPECT_EQ(Typed(c.text), c.shown) << c.text;
  }
}

// Buffer text on a terminal shows what a byte-counting command left: a byte
// that is part of no valid UTF-8 sequence as "<C3>", DEL as "^?"; valid
// sequences as they are. On a pipe, in image mode and for other text the
// bytes go out as before.
TEST_F(TypeoutTest, BufferTextShowsItsBytesOnATerminal) {
  struct Case {
    int16_t et;
    bool terminal;
    ShowBytes show;
    std::string text;
    std::string shown;
  };
  constexpr ShowBytes kVisible = ShowBytes::kVisibleOnTerminal;
  constexpr ShowBytes kAsTyped = ShowBytes::kAsTyped;
  const std::string mixed = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
  // clang-format off
  const Case cases[] = {
      {4096, true, kVisible, mixed, mixed},
      {4096, true, kVisible, "caf\xa9", "caf<A9>"},            // what D left of "é"
      {4096, true, kVisible, "caf\xc3", "caf<C3>"},            // a cut sequence
      {4096, true, kVisible, "\xc3x\xa9", "<C3>x<A9>"},
      {4096, true, kVisible, "\xc0\x80", "<C0><80>"},         // overlong
      {4096, true, kVisible, "\xed\xa0\x80", "<ED><A0><80>"}, // a surrogate
      {4096, true, kVisible, "\xf4\x90\x80\x80", "<F4><90><80><80>"},  // past U+10FFFF
      {4096, true, kVisible, "\xe2\x82", "<E2><82>"},
      {4096, true, kVisible, "\xff\xfe", "<FF><FE>"},
      {4096, true, kVisible, "a\x7f" "b", "a^?b"},
      {0, true, kVisible, "a\x7f\xc3\xa9", "a^?[C3][A9]"},     // without the 4096 bit of ET
      {4096, false, kVisible, "a\x7f\xa9\xc3", "a\xa9\xc3"},    // a pipe: as before
      {4096 | 1, true, kVisible, "\x7f\xa9", "\x7f\xa9"},        // image mode
      {4096, true, kAsTyped, "a\x7f\xa9", "a\xa9"},              // not buffer text
  };
  // clang-format on
  for (const Case& c : cases) {
    g_flags.et = c.et;
    g_console.output_is_terminal = c.terminal;
    TakeOutput();
    const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
    TypeText(p, p + c.text.size(), c.show);
    EXPECT_EQ(TakeOutput(), c.shown) << c.text;
  }
}

// The gap may fall inside a sequence: T, V and HT show it whole from
// every pointer position, and show what is left when D takes a byte.
TEST_F(TypeoutTest, ASequenceTheGapSplitsIsShownWhole) {
  const std::string text = "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80y";
  for (size_t at = 0; at <= text.size(); ++at) {
    SetUp();
    g_console.output_is_terminal = true;
    // An insertion and its deletion leave the gap at the pointer.
    ASSERT_EQ(Run("@I/" + text + "/ " + std::to_string(at) + "J I!\x1b -D HT"), 0);
    EXPECT_EQ(TakeOutput(), text) << at;
  }
  SetUp();
  g_console.output_is_terminal = true;
  ASSERT_EQ(Run("Icaf\xc3\xa9!\x1b 3J D HT"), 0);
  EXPECT_EQ(TakeOutput(), "caf<A9>!");
  ASSERT_EQ(Run("HK Icaf\xc3\xa9!\x1b 3J 2D HT"), 0);
  EXPECT_EQ(TakeOutput(), "caf!");
}

// The type-out rules one character at a time, to hold the block scans of
// TypeText to: every byte value at every place of a 16-byte block, in long
// runs of plain text and alone, under each EU and both 4096 settings of ET.
// Shown bytes: the text holds no valid sequence, so every code from 128 up
// is "<XX>" and DEL "^?".
std::string TypedOneByOne(std::string_view text, int eu, bool eight_bit, bool visible = false) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (visible && c == 127) {
      shown += "^?";
    } else if (visible && eight_bit && c >= 128) {
      shown += {'<', kHex[c >> 4], kHex[c & 15], '>'};
    } else if (eu != -1 && lower) {
      if (eu == 0) shown += '\'';
      shown += static_cast<char>(c - 32);
    } else if (eu == 1 && upper) {
      shown += '\'';
      shown += static_cast<char>(c);
    } else if ((c >= 32 && c <= 126) || c == 9 || c == 10 || c == 13 || (c >= 128 && eight_bit)) {
      shown += static_cast<char>(c);
    } else if (c >= 128) {
      shown += '[';
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
      shown += ']';
    } else if (c == 7) {
      shown += "\a^G";
    } else if (c == 8) {
      shown += "^H";
    } else if (c == 11) {
      shown += "\n\n\n\n";
    } else if (c == 12) {
      shown += "\r\n\n\n\n";
    } else if (c == 27) {
      shown += '$';
    } else if (c != 127) {
      shown += '^';
      shown += static_cast<char>(c + 64);
    }
  }
  return shown;
}

TEST_F(TypeoutTest, BlockScansAgreeWithTheRulesForEveryByte) {
  for (const int eu : {-1, 0, 1, 2}) {
    for (const bool eight_bit : {false, true}) {
      g_flags.eu = static_cast<int16_t>(eu);
      g_flags.et = static_cast<int16_t>(eight_bit ? 4096 : 0);
      std::string text;
      for (int c = 0; c < 256; ++c) {
        text += std::string(static_cast<size_t>(c % 37), 'x');  // every offset in a block
        text += static_cast<char>(c);
      }
      text += std::string(40000, 'y');  // longer than one run between interrupt checks
      ASSERT_EQ(Typed(text), TypedOneByOne(text, eu, eight_bit)) << eu << " " << eight_bit;
      g_console.output_is_terminal = true;
      TakeOutput();
      const auto* p = reinterpret_cast<const uint8_t*>(text.data());
      TypeText(p, p + text.size(), ShowBytes::kVisibleOnTerminal);
      ASSERT_EQ(TakeOutput(), TypedOneByOne(text, eu, eight_bit, true)) << eu << " " << eight_bit;
      g_console.output_is_terminal = false;
    }
  }
}

TEST_F(TypeoutTest, InterruptCutsTypeOutShort) {
  g_interrupt_flag = 1;
  EXPECT_EQ(Typed("abc"), "");
  EXPECT_EQ(g_interrupt_flag, 1);  // left for the execution loop
}

TEST_F(TypeoutTest, Echo) {
  g_flags.et = 0;
  EXPECT_EQ(Echoed('a'), "a");
  EXPECT_EQ(Echoed(8), "\b");
  EXPECT_EQ(Echoed(9), "\t");
  EXPECT_EQ(Echoed(10), "\n");
  EXPECT_EQ(Echoed(13), "\r");
  EXPECT_EQ(Echoed(7), "\a^G");
  EXPECT_EQ(Echoed(27), "$");
  EXPECT_EQ(Echoed(127), "");
  EXPECT_EQ(Echoed(11), "\n\n\n\n");
  EXPECT_EQ(Echoed(12), "\r\n\n\n\n");
  EXPECT_EQ(Echoed(1), "^A");
  EXPECT_EQ(Echoed(0xe9), "[E9]");
  g_flags.et = 4096 | 1;  // echo ignores the image bit
  EXPECT_EQ(Echoed(0xe9), "\xe9");
  EXPECT_EQ(Echoed(1), "^A");
  g_flags.eu = 0;  // and EU
  EXPECT_EQ(Echoed('a'), "a");
}

TEST_F(TypeoutTest, MessageCommand) {
  EXPECT_EQ(Run("\x01" "a\x1b" "b\x01"), 0);
  EXPECT_EQ(TakeOutput(), "a$b");
  EXPECT_EQ(Run("@^A/x/"), 0);
  EXPECT_EQ(TakeOutput(), "x");
  EXPECT_EQ(Run("5^Ahi\x01="), -1);  // the 5 was discarded
  EXPECT_EQ(TakeOutput(), "hi?NAE   No argument before =\r\n");
}

TEST_F(TypeoutTest, FormFeedCommandKeepsArguments) {
  EXPECT_EQ(Run("5\x0c="), 0);
  EXPECT_EQ(TakeOutput(), "\x0c" "5\r\n");
}

TEST_F(TypeoutTest, EscapeEndsOnlyAtTwoEscapes) {
  EXPECT_EQ(Run("1=$$2="), 0);  // two dollars are not two ESCs
  EXPECT_EQ(TakeOutput(), "1\r\n2\r\n");
  EXPECT_EQ(Run("1=\x1b\x1b" "2="), 0);  // ESC ESC ends the string early
  EXPECT_EQ(TakeOutput(), "1\r\n");
  EXPECT_EQ(Run("5$="), -1);  // a single ESC or $ discards the arguments
  EXPECT_EQ(TakeOutput(), "?NAE   No argument before =\r\n");
}

TEST_F(TypeoutTest, TerminalWriteFailureEndsTheProgram) {
  g_fake.fail_writes = true;
  EXPECT_EQ(Run("1="), kExited);
  EXPECT_EQ(exit_status_, 1);
}

TEST_F(TypeoutTest, UnprovidedTerminalMode) {
  EXPECT_EQ(ZSetTerminalMode(1, true), -1);
  EXPECT_EQ(TakeOutput(), "?NYI   Not yet implemented\r\n");
}

TEST_F(TypeoutTest, ErrorHelpIsTypedLineByLine) {
  TakeOutput();
  TypeErrorHelp(static_cast<int>(Err::XAB));
  EXPECT_EQ(TakeOutput(),
            "\r\nExecution of KUV was aborted. This is usually due to\r\n" "the typing of <CTRL/C>.\r\n");
  TypeErrorHelp(static_cast<int>(Err::SYS));
  EXPECT_EQ(TakeOutput(), "\r\n");
}

}  // namespace
