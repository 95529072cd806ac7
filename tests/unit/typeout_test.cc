// Type-out and echo conversions, and the output commands.
#include "interpreter/typeout.h"

#include <string>

#include "kuv_test.h"
#include "platform/console.h"
#include "interpreter/errors.h"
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
  for (const auto& c : cases) {
    g_flags.et = c.et;
    g_flags.eu = c.eu;
    EXPECT_EQ(Typed(c.text), c.shown) << c.text;
  }
}

// The type-out rules one character at a time, to hold the block scans of
// TypeText to: every byte value at every place of a 16-byte block, in long
// runs of plain text and alone, under each EU and both 4096 settings of ET.
std::string TypedOneByOne(std::string_view text, int eu, bool eight_bit) {
  std::string shown;
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (eu != -1 && lower) {
      if (eu == 0) shown += '\'';
      shown += static_cast<char>(c - 32);
    } else if (eu == 1 && upper) {
      shown += '\'';
      shown += static_cast<char>(c);
    } else if ((c >= 32 && c <= 126) || c == 9 || c == 10 || c == 13 || (c >= 128 && eight_bit)) {
      shown += static_cast<char>(c);
    } else if (c >= 128) {
      static const char kHex[] = "0123456789ABCDEF";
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
            "\r\nExecution of KUV was aborted. This is usually due to\r\n"
            "the typing of <CTRL/C>.\r\n");
  TypeErrorHelp(static_cast<int>(Err::SYS));
  EXPECT_EQ(TakeOutput(), "\r\n");
}

}  // namespace
