// Q-registers: names, the text and number commands, the push-down list,
// shared text blocks and memory failures.
#include <cstring>
#include <string>

#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/test_hooks.h"
#include "search/search_string.h"
#include "text/edit_buffer.h"
#include "text/file_name.h"
#include "text/last_string.h"
#include "text/qregisters.h"

namespace {

class QRegisterTest : public KuvTest {
 protected:
  void TearDown() override { ZFailAllocationAfter(0); }

  static QRegister& Global(char name) {
    const int index = name <= '9' ? name - '0' : name - 'A' + 10;
    return g_registers.records[index];
  }
  static std::string Text(const QRegister& reg) {
    return reg.text ? std::string(reinterpret_cast<const char*>(RegisterBytes(reg)), reg.length)
                    : std::string();
  }
  static std::string BufferText() {
    std::string text(TextLength(), '\0');
    CopyText(0, TextLength(), reinterpret_cast<uint8_t*>(text.data()));
    return text;
  }
  // Runs the commands and returns what they typed.
  std::string Typed(std::string_view commands) {
    EXPECT_EQ(Run(commands), 0) << commands << g_fake.output;
    return TakeOutput();
  }
};

struct TypedCase {
  const char* commands;
  const char* shown;
};

TEST_F(QRegisterTest, ValuesAndNumbers) {
  // clang-format off
  const TypedCase cases[] = {
      {"5UAQa=", "5\r\n"},
      {"7U.1Q.1=Q1=", "7\r\n0\r\n"},             // .1 is not 1
      {"5UA3%A=-%A=%A=", "8\r\n7\r\n8\r\n"},
      {"2147483647UA%A=", "-2147483648\r\n"},
      {"1,2UA=QA=", "1\r\n2\r\n"},
      {"\x15" "Axyz\x1b" "0QA=2QA=3QA=-1QA=:QA=", "120\r\n122\r\n-1\r\n-1\r\n3\r\n"},
      {"\x15" "Axyz\x1b" "4UA1+QA=", "5\r\n"},  // an operator on top: QA is the operand
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Typed(c.commands), c.shown) << c.commands;
  }
}

TEST_F(QRegisterTest, SetText) {
  ASSERT_EQ(Run("\x15" "Axy\x1b:\x15" "Aabc\x1b"), 0);
  EXPECT_EQ(Text(Global('A')), "xyabc");
  ASSERT_EQ(Run("\x15" "a\x1b"), 0);
  EXPECT_EQ(Global('A').text, nullptr);
  // A number stores one character and no text argument is read.
  EXPECT_EQ(Typed("65\x15" "A:QA="), "1\r\n");
  EXPECT_EQ(Text(Global('A')), "A");
  ASSERT_EQ(Run("66:\x15" "a322@\x15" "B//"), 0);
  EXPECT_EQ(Text(Global('A')), "AB");
  EXPECT_EQ(Text(Global('B')), "B");
  ASSERT_EQ(Run("@\x15" "C/a\x1b" "b/"), 0);
  EXPECT_EQ(Text(Global('C')), "a\x1b" "b");
  ASSERT_EQ(Run("\x15.Dloc\x1b"), 0);
  EXPECT_EQ(Text(g_registers.records[kFirstLocalRecord + 13]), "loc");
  // A text longer than 64K.
  const std::string big(70000, 'k');
  EXPECT_EQ(Typed("\x15" "E" + big + "\x1b:\x15" "E" + big + "\x1b:QE="), "140000\r\n");
}

struct Failing {
  const char* commands;
  const char* message;
};

TEST_F(QRegisterTest, Errors) {
  // clang-format off
  const Failing cases[] = {
      {"Q!", "?IQN   Illegal Q-register name \"!\"\r\n"},
      {"Q.", "?IQN   Illegal Q-register name \"<ESC>\"\r\n"},
      {"%\x01", "?IQN   Illegal Q-register name \"<^A>\"\r\n"},
      {"UA", "?NAU   No argument before U\r\n"},
      {"5@\x15" "A/x/", "?IIA   Illegal insert argument\r\n"},
      {"]A", "?PES   Attempt to pop an empty stack\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), -1) << c.commands;
    EXPECT_EQ(TakeOutput(), c.message) << c.commands;
  }
  // The failing ^U has still emptied its register.
  ASSERT_EQ(Run("\x15" "Aold\x1b"), 0);
  EXPECT_EQ(Run("5@\x15" "A/x/"), -1);
  EXPECT_EQ(Global('A').text, nullptr);
}

struct CopyCase {
  const char* commands;  // run on the text "ab\ncd\nef" with the pointer at 4
  const char* copied;
};

TEST_F(QRegisterTest, CopyText) {
  // clang-format off
  const CopyCase cases[] = {
      {"XA", "d\n"},
      {"2XA", "d\nef"},
      {"0XA", "c"},
      {"-XA", "ab\nc"},
      {"HXA", "ab\ncd\nef"},
      {"2,7XA", "\ncd\ne"},  // across the gap
      {"7,2XA", "\ncd\ne"},
      {"0,2XA", "ab"},
      {"5,8XA", "\nef"},
      {"3,3XA", ""},
      {"XA:-XA", "d\nab\nc"},
      {"\x15" "Aold\x1b:0XA", "oldc"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(Run("Iab\ncd\nef\x1b" "4J"), 0);
    ASSERT_EQ(Run(c.commands), 0) << c.commands << TakeOutput();
    EXPECT_EQ(Text(Global('A')), c.copied) << c.commands;
    EXPECT_EQ(BufferPointer(), 4) << c.commands;
  }
  // A refused range leaves q empty, or unchanged with the colon.
  ASSERT_EQ(Run("\x15" "Aold\x1b"), 0);
  EXPECT_EQ(Run(":2,9XA"), -1);
  EXPECT_EQ(Text(Global('A')), "old");
  EXPECT_EQ(Run("-1,2XA"), -1);
  EXPECT_EQ(Global('A').text, nullptr);
  EXPECT_EQ(Run("2,9XA"), -1);
  EXPECT_EQ(TakeOutput(),
            "?POP   Attempt to move pointer off page with \"m,nX\"\r\n"
            "?NCA   Negative argument to ,\r\n"
            "?POP   Attempt to move pointer off page with \"m,nX\"\r\n");
  // More than 64K, and a copy that cannot get memory.
  const std::string big(70000, 'k');
  ASSERT_EQ(Run("HKI" + big + "\x1b" "HXB"), 0);
  EXPECT_EQ(Global('B').length, 70000);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run(":HXB"), -1);
  EXPECT_EQ(Global('B').length, 70000);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run("HXB"), -1);
  EXPECT_EQ(Global('B').text, nullptr);
}

TEST_F(QRegisterTest, GetText) {
  ASSERT_EQ(Run("\x15" "Axyz\x1b" "Iab\x1b" "R"), 0);
  ASSERT_EQ(Run("GA"), 0);
  EXPECT_EQ(BufferText(), "axyzb");
  EXPECT_EQ(BufferPointer(), 4);
  EXPECT_EQ(g_last_string.offset, -3);
  EXPECT_EQ(Typed(":Ga"), "xyz");
  EXPECT_EQ(Run("GZ"), 0);  // never held text
  EXPECT_EQ(g_last_string.offset, 0);
  std::memcpy(g_file_name.data, "f.txt", 5);
  g_file_name.length = 5;
  std::memcpy(g_search_string.data, "pat", 3);
  g_search_string.length = 3;
  ASSERT_EQ(Run("HKG*G_"), 0);
  EXPECT_EQ(BufferText(), "f.txtpat");
  EXPECT_EQ(Typed(":G*:G_"), "f.txtpat");
  EXPECT_EQ(Run("G!"), -1);
  EXPECT_EQ(TakeOutput(), "?IQN   Illegal Q-register name \"!\"\r\n");
}

TEST_F(QRegisterTest, PushDownList) {
  ASSERT_EQ(Run("\x15" "Atext\x1b" "3UA[A\x15" "Aother\x1b" "4UA]B"), 0);
  EXPECT_EQ(Text(Global('B')), "text");
  EXPECT_EQ(Global('B').number, 3);
  EXPECT_EQ(Text(Global('A')), "other");
  EXPECT_EQ(Typed(":]B="), "0\r\n");
  // An entry with no text leaves the register with none.
  ASSERT_EQ(Run("[C]B"), 0);
  EXPECT_EQ(Global('B').text, nullptr);
  EXPECT_EQ(Global('B').number, 0);

  std::string pushes;
  for (int i = 0; i < 32; ++i) pushes += std::to_string(i) + "UA[A";
  ASSERT_EQ(Run(pushes), 0);
  EXPECT_EQ(Run("[A"), -1);
  EXPECT_EQ(TakeOutput(), "?PDO   Push-down list overflow\r\n");
  EXPECT_EQ(Typed(":]B=QB="), "-1\r\n31\r\n");
  EXPECT_EQ(g_registers.push_down_top, 30);
}

TEST_F(QRegisterTest, RegisterSpace) {
  ASSERT_EQ(Run("\x15" "Aabc\x1b\x15" "9xy\x1b\x15.Anot\x1b[A"), 0);
  // The four characters of ^Z, "=" and the two ESCs, and A and 9.
  EXPECT_EQ(Typed("\x1a="), "9\r\n");
  // Registers near their limit: the total stops at 2147483647 instead of
  // wrapping. (^Z reads only the lengths, so no text is allocated here.)
  for (char name : {'1', '2'}) Global(name).length = INT32_MAX - 5;
  EXPECT_EQ(Typed("\x1a="), "2147483647\r\n");
  for (char name : {'1', '2'}) Global(name).length = 0;
}

// A text at the largest length a register holds takes nothing more: MEM,
// the text as it was, and no size that wraps. (Only the length is set, so
// the refusal must come before any memory is touched.)
TEST_F(QRegisterTest, TextStopsAtItsLimit) {
  ASSERT_EQ(Run("Iabc\x1b"), 0);
  for (const char* command : {":\x15" "Axyz\x1b", "0,3:XA", "120:\x15" "A"}) {
    SCOPED_TRACE(command);
    Global('A').length = INT32_MAX - (command[0] == '1' ? 0 : 2);
    EXPECT_EQ(Run(command), -1);
    EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
    EXPECT_EQ(Global('A').text, nullptr);
    EXPECT_EQ(Global('A').length, INT32_MAX - (command[0] == '1' ? 0 : 2));
  }
  Global('A').length = 0;
}

TEST_F(QRegisterTest, HeldTextSurvivesChanges) {
  ASSERT_EQ(Run("\x15" "Mabc\x1b"), 0);
  RegisterText* running = HoldRegisterText(Global('M').text);
  for (const char* change : {":\x15" "Mdef\x1b", "\x15" "Mx\x1b", "[M\x15" "M\x1b]M"}) {
    ASSERT_EQ(Run(change), 0) << change;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TextBytes(running)), 3), "abc") << change;
  }
  EXPECT_EQ(Text(Global('M')), "x");
  ReleaseRegisterText(running);
  // A register appending its own text to itself.
  QRegister& a = Global('A');
  ASSERT_EQ(Run("\x15" "A0123456789\x1b"), 0);
  ASSERT_EQ(AppendRegisterText(a, RegisterBytes(a) + 2, 8), 0);
  EXPECT_EQ(Text(a), "012345678923456789");
}

TEST_F(QRegisterTest, LocalSetsFollowTheLocalsPointer) {
  ASSERT_EQ(Run("1U.A"), 0);
  LocalRegisterSet* set = NewLocalSet();
  ASSERT_NE(set, nullptr);
  QRegister* top_level = g_registers.locals;
  g_registers.locals = set->registers;
  EXPECT_EQ(Typed("Q.A=2U.A\x15.Bmacro\x1b"), "0\r\n");
  g_registers.locals = top_level;
  EXPECT_EQ(Typed("Q.A="), "1\r\n");
  EXPECT_EQ(set->registers[10].number, 2);
  FreeLocalSet(set);  // frees the text of .B too
}

TEST_F(QRegisterTest, MemoryFailures) {
  ASSERT_EQ(Run("\x15" "Aabc\x1b"), 0);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run(":\x15" "Adef\x1b"), -1);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(Text(Global('A')), "abc");
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run("\x15" "Adef\x1b"), -1);
  EXPECT_EQ(Global('A').text, nullptr);
  // A text may not pass 2147483647 characters; nothing is allocated.
  QRegister huge{nullptr, kMaxRegisterLength - 1, 0};
  EXPECT_EQ(ExtendRegisterText(huge, 2), -1);
  EXPECT_EQ(huge.length, kMaxRegisterLength - 1);
  ZFailAllocationAfter(1);
  EXPECT_EQ(NewLocalSet(), nullptr);
  EXPECT_EQ(TakeOutput(),
            "?MEM   Memory overflow\r\n"    // ^U
            "?MEM   Memory overflow\r\n"    // the 2147483648th character
            "?MEM   Memory overflow\r\n");  // the local set
}

}  // namespace
