// The execution loop, the prefix commands and the simple handlers.
#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/console.h"
#include "system/flags.h"

namespace {

// Feeds command strings to the interpreter and compares the return value and the typed output with
// exact expectations. Run supplies the closing ESCs itself, while RunExact passes the string as it
// stands, so the two reach different errors for a prefix at the end. Output builds up across runs
// until TakeOutput collects it, and flags also carry over within a test, so the order of calls
// matters.
class DispatchTest : public KuvTest {};

struct Failure {
  const char* commands;
  const char* message;
};

TEST_F(DispatchTest, PrefixAndIllegalCommands) {
  // clang-format off
  const Failure cases[] = {
      {"`", "?ILL   Illegal command \"`\"\r\n"},
      {"\x07", "?ILL   Illegal command \"<^G>\"\r\n"},
      {"^G", "?ILL   Illegal command \"G\"\r\n"},
      {"\xe9", "?ILL   Illegal command \"[E9]\"\r\n"},
      {"\x7f", "?ILL   Illegal command \"[7F]\"\r\n"},
      {"{", "?ILL   Illegal command \"{\"\r\n"},
      {"^@", "?IUC   Illegal character \"@\" following ^\r\n"},
      {"^`", "?IUC   Illegal character \"`\" following ^\r\n"},
      {"^1", "?IUC   Illegal character \"1\" following ^\r\n"},
      {"Ee", "?IEC   Illegal character \"E\" after E\r\n"},
      {"EE", "?IEC   Illegal character \"E\" after E\r\n"},
      {"E1", "?IEC   Illegal character \"1\" after E\r\n"},
      {"E\x01", "?IEC   Illegal character \"<^A>\" after E\r\n"},
      {"el", "?NYI   Not yet implemented\r\n"},
      {"\x06", "?NYI   Not yet implemented\r\n"},
      {"Fx", "?IFC   Illegal character \"x\" after F\r\n"},
      // A prefix just before the final ESCs takes the first ESC.
      {"^", "?IUC   Illegal character \"<ESC>\" following ^\r\n"},
      {"E", "?IEC   Illegal character \"<ESC>\" after E\r\n"},
      {"F", "?IFC   Illegal character \"<ESC>\" after F\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Repeated for each case so that the state a failed command leaves does not reach the next
    // one.
    SetUp();
    EXPECT_EQ(Run(c.commands), -1) << c.commands;
    EXPECT_EQ(TakeOutput(), c.message) << c.commands;
  }
}

TEST_F(DispatchTest, PrefixAtTheVeryEndIsUnterminated) {
  EXPECT_EQ(RunExact("^"), -1);
  EXPECT_EQ(TakeOutput(), "?UTC   Unterminated command\r\n");
  g_cmd.macro_level = 0;
  const uint8_t text[] = {'E'};
  g_cmd.text = text;
  g_cmd.start = g_cmd.pointer = 0;
  // The end is the index of the last character, not a length, so 0 describes a text of one
  // character.
  g_cmd.end = 0;
  g_cmd.macro_level = 0;
  EXPECT_EQ(RunInstalled(), -1);
  EXPECT_EQ(TakeOutput(), "?UTM   Unterminated macro\r\n");
}

TEST_F(DispatchTest, CaretLetterRunsTheControlCharacter) {
  EXPECT_EQ(Run("^a hello\x01"), 0);
  EXPECT_EQ(TakeOutput(), " hello");
  // The literal is split because a, b and c are hex digits and would otherwise be read as part of
  // the \x01 escape.
  EXPECT_EQ(Run("\x01" "abc\x01"), 0);
  EXPECT_EQ(TakeOutput(), "abc");
}

TEST_F(DispatchTest, FailureEndsTheStringAndTheRestIsNotRun) {
  EXPECT_EQ(Run("1=`2="), -1);
  EXPECT_EQ(TakeOutput(), "1\r\n?ILL   Illegal command \"`\"\r\n");
}

TEST_F(DispatchTest, FailureWithEt128EndsTheProgram) {
  g_flags.et = static_cast<int16_t>(g_flags.et | 128);
  EXPECT_EQ(Run("`"), kExited);
  EXPECT_EQ(exit_status_, 1);
}

TEST_F(DispatchTest, TraceEchoesEachCommand) {
  EXPECT_EQ(Run("5?"), 0);
  EXPECT_EQ(g_flags.trace, 1);
  EXPECT_EQ(g_cmd.expr_top, g_cmd.expr_base);  // the 5 was discarded
  // Drops what the first run typed, so the next comparison sees the traced run alone.
  TakeOutput();
  EXPECT_EQ(Run("3="), 0);
  // The echoed 3 and = come first, then the result 3 with its line end, then the two closing ESCs,
  // shown as $.
  EXPECT_EQ(TakeOutput(), "3=3\r\n$$");
  EXPECT_EQ(Run("?"), 0);
  EXPECT_EQ(g_flags.trace, 0);
}

TEST_F(DispatchTest, InterruptStopsTheStringWithXab) {
  g_interrupt_flag = 1;
  EXPECT_EQ(Run("1=2="), -1);  // stopped after the first command, the digit
  EXPECT_EQ(TakeOutput(), "?XAB   Execution aborted\r\n");
  EXPECT_EQ(g_interrupt_flag, 0);
}

TEST_F(DispatchTest, InterruptedFailureShowsItsOwnMessageFirst) {
  g_interrupt_flag = 1;
  EXPECT_EQ(Run("`"), -1);
  EXPECT_EQ(TakeOutput(), "?ILL   Illegal command \"`\"\r\n?XAB   Execution aborted\r\n");
}

TEST_F(DispatchTest, OpenIterationAtTheEndIsUnterminated) {
  EXPECT_EQ(Run("1="), 0);
  TakeOutput();
  g_cmd.loop_top = 0;  // as if an iteration had been opened and never closed
  // One past the last character, so no command runs and only the check at the end of the string is
  // reached.
  g_cmd.pointer = g_cmd.end + 1;
  EXPECT_EQ(RunInstalled(), -1);
  EXPECT_EQ(TakeOutput(), "?UTC   Unterminated command\r\n");
}

TEST_F(DispatchTest, LowerAndUpperCaseLettersShareHandlers) {
  EXPECT_EQ(Run("ed="), 0);
  EXPECT_EQ(Run("ED="), 0);
  // Both runs are collected here together, one 0 from each.
  EXPECT_EQ(TakeOutput(), "0\r\n0\r\n");
}

TEST_F(DispatchTest, EmptyStringDoesNothing) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(TakeOutput(), "");
}

}  // namespace
