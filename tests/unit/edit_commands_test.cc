// The buffer-editing commands, run as typed command strings.
#include <string>

#include "buffer_text.h"
#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/test_hooks.h"
#include "text/edit_buffer.h"
#include "text/edit_commands.h"
#include "text/last_string.h"

namespace {

// Runs typed commands through the interpreter and compares what they leave behind. A
// RunCommandCases row holds the command string, the expected status, buffer text, pointer and
// typed output. Consecutive Run calls within one test share the buffer, so their edits add up.
class EditCommandsTest : public KuvTest {
 protected:
  // Disarms the allocation fault, which would otherwise stay armed for whichever test runs next in
  // the process.
  void TearDown() override { ZFailAllocationAfter(0); }
};

const char* const kIia = "?IIA   Illegal insert argument\r\n";
const char* const kDtb = "?DTB   Delete too big\r\n";
const char* const kNca = "?NCA   Negative argument to ,\r\n";

// The argument is the command as the message quotes it: a single letter keeps its typed case ("C"
// or "c"), while range commands appear as "m,nD".
std::string Pop(const char* what) {
  return std::string("?POP   Attempt to move pointer off page with \"") + what + "\"\r\n";
}

TEST_F(EditCommandsTest, Insert) {
  // clang-format off
  RunCommandCases({
      {"Iabc", 0, "abc", 3, ""},
      {"Iab\x1b" "0JIxy", 0, "xyab", 2, ""},
      {"@I/a\x1b" "b/", 0, "a\x1b" "b", 3, ""},
      {"i\x01\r\n", 0, "\x01\r\n", 3, ""},
      {"65I", 0, "A", 1, ""},
      {"321I", 0, "A", 1, ""},
      {"65@I//", 0, "A", 1, ""},
      {"65IB", -1, "", 0, kIia},
      {"65@I/x/", -1, "", 0, kIia},
      {"\tabc", 0, "\tabc", 4, ""},
      {"^Iabc", 0, "\tabc", 4, ""},  // caret form still inserts a TAB
      {"@\t/abc/", -1, "", 0, "?ILL   Illegal command \"<TAB>\"\r\n"},
  });
  // clang-format on
}

TEST_F(EditCommandsTest, InsertLastStringLength) {
  EXPECT_EQ(Run("Iabcd"), 0);
  EXPECT_EQ(g_last_string.offset, -4);
  EXPECT_EQ(Run("I"), 0);
  EXPECT_EQ(g_last_string.offset, 0);
  EXPECT_EQ(Run("\tab"), 0);
  EXPECT_EQ(g_last_string.offset, -3);
  EXPECT_EQ(BufferText(), "abcd\tab");
}

TEST_F(EditCommandsTest, InsertUnterminated) {
  // RunExact passes the string without the terminator that lets the same text succeed under Run.
  // Even 65I needs one, although its character comes from the number.
  EXPECT_EQ(RunExact("65I"), -1);
  EXPECT_NE(TakeOutput().find("?UTC"), std::string::npos);
  EXPECT_EQ(RunExact("Iabc"), -1);
  EXPECT_NE(TakeOutput().find("?UTC"), std::string::npos);
  EXPECT_EQ(BufferText(), "");
}

TEST_F(EditCommandsTest, InsertWithoutMemoryChangesNothing) {
  // With such small buffer sizes the 50 characters cannot fit without an allocation, so the fault
  // armed below is sure to be met.
  ASSERT_EQ(UseBufferSizesForTesting({8, 8, 8, 2, INT32_MAX}), kSuccess);
  ASSERT_EQ(Run("Iabc"), 0);
  const std::string long_text(50, 'x');
  for (const std::string& cmd : {"I" + long_text, "\t" + long_text}) {
    // Armed anew for each command, with 1 meaning that the very first allocation fails.
    ZFailAllocationAfter(1);
    EXPECT_EQ(Run(cmd), -1);
    EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
    EXPECT_EQ(BufferText(), "abc");
    EXPECT_EQ(BufferPointer(), 3);
  }
}

// From pointer 1 in "abc", 3D would reach 4, past Z = 3, and -2D would reach -1; both are refused
// without deleting anything. A colon turns the refusal into the value 0 and success into -1. The
// bounds of a pair may come in either order: 5,2D removes positions 2 to 5 and leaves the pointer
// at 2.
TEST_F(EditCommandsTest, Delete) {
  // clang-format off
  RunCommandCases({
      {"Iabc\x1b" "1J2D", 0, "a", 1, ""},  // pointer + n = Z is allowed
      {"Iabc\x1b" "1J3D", -1, "abc", 1, kDtb},
      {"Iabc\x1b" "1J-2D", -1, "abc", 1, kDtb},
      {"Iabc\x1b" "1J:3D=", 0, "abc", 1, "0\r\n"},
      {"Iabc\x1b" "1J:2D=", 0, "a", 1, "-1\r\n"},
      {"Iabc\x1b" "1J-D", 0, "bc", 0, ""},
      {"Iabc\x1b" "1J0D", 0, "abc", 1, ""},
      {"Iabc\x1b" "1JD", 0, "ac", 1, ""},
      {"Iabcdefg\x1b" "5,2D", 0, "abfg", 2, ""},
      {"Iabc\x1b" "Z+1,0D", -1, "abc", 3, Pop("m,nD")},
      {"Iabc\x1b" "-1,2D", -1, "abc", 3, kNca},
  });
  // clang-format on
}

// Line counts start at the pointer: K removes "d\n", 0K the "c" before it, and 9K stops at the end
// of the buffer. Equal bounds succeed even beyond Z (5,5K with Z = 2), although ResolveRange
// itself refuses 5,5 in a buffer of five characters, so K must settle that case without it.
TEST_F(EditCommandsTest, Kill) {
  const char* const text = "Iab\ncd\nef\x1b" "4J";  // pointer between c and d
  const std::string t(text);
  // clang-format off
  RunCommandCases({
      {t + "K", 0, "ab\ncef", 4, ""},
      {t + "0K", 0, "ab\nd\nef", 3, ""},
      {t + "-K", 0, "d\nef", 0, ""},
      {t + "2K", 0, "ab\nc", 4, ""},
      {t + "9K", 0, "ab\nc", 4, ""},
      {t + "HK", 0, "", 0, ""},
      {"HK", 0, "", 0, ""},
      {"I0123456789\x1b" "5,2K", 0, "0156789", 2, ""},
      {"I0123456789\x1b" "4J2,5K", 0, "0156789", 2, ""},
      {"Iab\x1b" "5,5K", 0, "ab", 2, ""},
      {"Iab\x1b" "Z+1,0K", -1, "ab", 2, Pop("m,nK")},
      {"Iab\x1b" "-1,3K", -1, "ab", 2, kNca},
  });
  // clang-format on
}

// A refused move leaves the pointer where it was, whereas L stops at the buffer's ends instead of
// failing. The -2147483647-1R case guards the negation in R: the smallest 32-bit number has no
// positive counterpart.
TEST_F(EditCommandsTest, PointerMoves) {
  // clang-format off
  RunCommandCases({
      {"Iabc\x1b" "J", 0, "abc", 0, ""},
      {"Iabc\x1b" "J2C", 0, "abc", 2, ""},
      {"Iabc\x1b" "2R", 0, "abc", 1, ""},
      {"Iabc\x1b" "-R", -1, "abc", 3, Pop("R")},  // -R is 1C
      {"Iabc\x1b" "0J-R", 0, "abc", 1, ""},
      {"Iabc\x1b" "ZJ", 0, "abc", 3, ""},
      {"Iabc\x1b" "C", -1, "abc", 3, Pop("C")},
      {"Iabc\x1b" "c", -1, "abc", 3, Pop("c")},
      {"Iabc\x1b" "JR", -1, "abc", 0, Pop("R")},
      {"Iabc\x1b" "J-c", -1, "abc", 0, Pop("c")},
      {"Iabc\x1b" "Z+1J", -1, "abc", 3, Pop("J")},
      {"Iabc\x1b" "0J-2147483647-1R", -1, "abc", 0, Pop("R")},
      {"Iabc\x1b" ":Z+1J=", 0, "abc", 3, "0\r\n"},
      {"Iabc\x1b" ":C=", 0, "abc", 3, "0\r\n"},
      {"Iabc\x1b" ":R=", 0, "abc", 2, "-1\r\n"},
      {"Iabc\x1b" "1J.=", 0, "abc", 1, "1\r\n"},
      {"Iab\ncd\nef\x1b" "0JL", 0, "ab\ncd\nef", 3, ""},
      {"Iab\ncd\nef\x1b" "0J2L", 0, "ab\ncd\nef", 6, ""},
      {"Iab\ncd\nef\x1b" "0J9L", 0, "ab\ncd\nef", 8, ""},
      {"Iab\ncd\nef\x1b" "-L", 0, "ab\ncd\nef", 3, ""},
      {"Iab\ncd\nef\x1b" "0L", 0, "ab\ncd\nef", 6, ""},
      {"Iab\ncd\nef\x1b" "-9L", 0, "ab\ncd\nef", 0, ""},
  });
  // clang-format on
}

// None of these commands moves the pointer. nV shows the current line with n-1 lines on either
// side, and m,nV shows m-1 before and n-1 after, so 1,2V types "cd\nef" and 2,1V types "ab\ncd\n".
TEST_F(EditCommandsTest, TypeAndView) {
  const std::string t = "Iab\ncd\nef\x1b" "4J";
  // clang-format off
  RunCommandCases({
      {t + "T", 0, "ab\ncd\nef", 4, "d\n"},
      {t + "0T", 0, "ab\ncd\nef", 4, "c"},
      {t + "-T", 0, "ab\ncd\nef", 4, "ab\nc"},
      {t + "2T", 0, "ab\ncd\nef", 4, "d\nef"},
      {t + "HT", 0, "ab\ncd\nef", 4, "ab\ncd\nef"},
      {t + "2,6T", 0, "ab\ncd\nef", 4, "\ncd\n"},  // across the pointer
      {t + "6,2T", 0, "ab\ncd\nef", 4, "\ncd\n"},
      {t + "5,8T", 0, "ab\ncd\nef", 4, "\nef"},
      {t + "2,2T", 0, "ab\ncd\nef", 4, ""},
      {t + "0,Z+1T", -1, "ab\ncd\nef", 4, Pop("m,nT")},
      {t + "-1,2T", -1, "ab\ncd\nef", 4, kNca},
      {t + "V", 0, "ab\ncd\nef", 4, "cd\n"},
      {t + "2V", 0, "ab\ncd\nef", 4, "ab\ncd\nef"},
      {t + "1,2V", 0, "ab\ncd\nef", 4, "cd\nef"},
      {t + "2,1V", 0, "ab\ncd\nef", 4, "ab\ncd\n"},
      {"Iab\ncd\x1b" "V", 0, "ab\ncd", 5, "cd"},  // last line without terminator
      {"I\x1b" "V", 0, "", 0, ""},
  });
  // clang-format on
}

// ^Q yields the distance from the pointer to a line start: at 4, the current line starts at 3
// (-1), the next at 6 (2) and the previous at 0 (-4).
TEST_F(EditCommandsTest, ValueCommands) {
  // clang-format off
  RunCommandCases({
      {"Iabc\x1b" "Z=", 0, "abc", 3, "3\r\n"},
      {"Iabc\x1b" "B=", 0, "abc", 3, "0\r\n"},
      {"Iabc\x1b" "2J.=", 0, "abc", 2, "2\r\n"},
      {"Iabc\x1b" "H=", 0, "abc", 3, "3\r\n"},
      {"Iabc\x1b" "Z-.+2=", 0, "abc", 3, "2\r\n"},
      {"Iab\ncd\nef\x1b" "4J^Q=", 0, "ab\ncd\nef", 4, "0\r\n"},
      {"Iab\ncd\nef\x1b" "4J1^Q=", 0, "ab\ncd\nef", 4, "2\r\n"},
      {"Iab\ncd\nef\x1b" "4J-1\x11=", 0, "ab\ncd\nef", 4, "-4\r\n"},
      {"Iab\ncd\nef\x1b" "4J0^Q=", 0, "ab\ncd\nef", 4, "-1\r\n"},
      // ^Q takes no lone minus: an operator on top is an ill-formed count.
      {"Iab\x1b" "-^Q=", -1, "ab", 2, "?IFE   ill-formed numeric expression\r\n"},
      {"Iab\x1b" "5+^Q=", -1, "ab", 2, "?IFE   ill-formed numeric expression\r\n"},
  });
  // clang-format on
}

TEST_F(EditCommandsTest, NumberText) {
  // clang-format off
  RunCommandCases({
      {"123\\", 0, "123", 3, ""},
      {"-5\\", 0, "-5", 2, ""},
      {"16^R-5\\", 0, "FFFFFFFB", 8, ""},
      {"8^R-1\\", 0, "37777777777", 11, ""},
      {"0\\", 0, "0", 1, ""},
      {"I-12ab\x1b" "0J\\=", 0, "-12ab", 3, "-12\r\n"},
      {"I-12ab\x1b" "0J16^R\\=", 0, "-12ab", 5, "-4779\r\n"},
      {"I+778\x1b" "0J8^R\\=", 0, "+778", 3, "63\r\n"},
      {"I-x\x1b" "0J\\=", 0, "-x", 1, "0\r\n"},
      {"I7x\x1b" "0J5+\\=", 0, "7x", 1, "12\r\n"},
      {"Iab\x1b" "\\=", 0, "ab", 2, "0\r\n"},
      {"I99999999999\x1b" "0J\\=", 0, "99999999999", 11, "1215752191\r\n"},
  });
  // clang-format on
  SetUp();
  EXPECT_EQ(Run("I-12ab\x1b" "0J\\"), 0);
  // Reading a number also records it as the last string, here the three characters of "-12".
  EXPECT_EQ(g_last_string.offset, -3);
  EXPECT_EQ(Run("-77\\"), 0);
  EXPECT_EQ(g_last_string.offset, -3);
}

struct RefusedRange {
  int32_t m, n;
  const char* message;
};

// Calls ResolveRange directly; its first argument is the text quoted in the POP message. A
// negative first bound gets NCA, a negative second one POP.
TEST_F(EditCommandsTest, ResolveRangeRefusals) {
  // clang-format off
  const RefusedRange cases[] = {
      {-1, 3, "?NCA   Negative argument to ,\r\n"},
      {0, -1, "?POP   Attempt to move pointer off page with \"m,nT\"\r\n"},
      {0, 6, "?POP   Attempt to move pointer off page with \"m,nT\"\r\n"},
      {6, 0, "?POP   Attempt to move pointer off page with \"m,nT\"\r\n"},
      {5, 5, "?POP   Attempt to move pointer off page with \"m,nT\"\r\n"},  // empty at Z
  };
  // clang-format on
  TextRange range;
  for (const auto& c : cases) {
    SetBufferText("abcde", 2);
    TakeOutput();
    EXPECT_EQ(ResolveRange("m,nT", c.m, c.n, range), kFailure) << c.m << "," << c.n;
    EXPECT_EQ(TakeOutput(), c.message) << c.m << "," << c.n;
  }
  SetBufferText("abcdefg", 3);
  // Reversed bounds come back in ascending order, so callers can rely on from not exceeding to.
  ASSERT_EQ(ResolveRange("m,nK", 5, 2, range), kSuccess);
  EXPECT_EQ(range.from, 2);
  EXPECT_EQ(range.to, 5);
}

}  // namespace
