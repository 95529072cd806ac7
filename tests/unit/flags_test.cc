// The mode-flag commands.
#include "system/flags.h"

#include "files/streams.h"
#include "interpreter/command_state.h"
#include "kuv_test.h"

namespace {

class FlagsTest : public KuvTest {
 protected:
  // Drops output left by earlier commands, so the result holds only what these print. Flags keep
  // their values between calls within a test.
  std::string Value(const char* commands) {
    TakeOutput();
    EXPECT_EQ(Run(commands), 0) << commands;
    return TakeOutput();
  }
};

TEST_F(FlagsTest, InitialValues) {
  EXPECT_EQ(Value("ED="), "0\r\n");
  EXPECT_EQ(Value("EU="), "-1\r\n");
  EXPECT_EQ(Value("ET="), "6150\r\n");
  EXPECT_EQ(Value("^X="), "0\r\n");
  EXPECT_EQ(Value("^E="), "0\r\n");
  EXPECT_EQ(Value("^N="), "0\r\n");
}

// Only the low 16 bits count: 65535 is 0xFFFF and reads back as -1, while 65536 has them all clear
// and gives 0.
TEST_F(FlagsTest, SixteenBitValuesAreSignExtended) {
  EXPECT_EQ(Value("-1ES ES="), "-1\r\n");
  EXPECT_EQ(Value("65535EV EV="), "-1\r\n");
  EXPECT_EQ(Value("65536EV EV="), "0\r\n");
}

// The initial values make the sums: 6150 is 4096+2048+6, so the mask leaves 2048, and 1 plus EU's
// -1 is 0.
TEST_F(FlagsTest, FlagAfterAnOperatorIsItsRightOperand) {
  EXPECT_EQ(Value("ET&2048="), "2048\r\n");
  EXPECT_EQ(Value("1+EU="), "0\r\n");
}

// A different number for each flag exposes a command that stores into another one's field.
TEST_F(FlagsTest, EveryFlagCommandReachesItsFlag) {
  EXPECT_EQ(Run("1ED 2EH 3ES 4EU 5EV 6EZ 7^X"), 0);
  EXPECT_EQ(g_flags.ed, 1);
  EXPECT_EQ(g_flags.eh, 2);
  EXPECT_EQ(g_flags.es, 3);
  EXPECT_EQ(g_flags.eu, 4);
  EXPECT_EQ(g_flags.ev, 5);
  EXPECT_EQ(g_flags.ez, 6);
  EXPECT_EQ(g_flags.search_mode, 7);
}

// One argument replaces the value; with two, the first names bits to clear and the second bits to
// set. Each step builds on the value the last one left.
TEST_F(FlagsTest, TerminalFlagReadOnlyBitsAndTerminalMode) {
  EXPECT_EQ(Run("0,512ET"), 0);
  EXPECT_EQ(g_flags.et & kEtScreenMode, 0);
  EXPECT_EQ(Run("1024ET"), -1);  // clears 4096 as well: NYI, new value kept
  EXPECT_EQ(TakeOutput(), "?NYI   Not yet implemented\r\n");
  EXPECT_EQ(g_flags.et, 0);
  EXPECT_EQ(Run("6150ET"), -1);  // sets 4096 again
  TakeOutput();
  EXPECT_EQ(Run("4096,0ET"), -1);
  EXPECT_EQ(TakeOutput(), "?NYI   Not yet implemented\r\n");
  // 6150 less the cleared 4096 is 2054, stored although the command failed.
  EXPECT_EQ(Value("ET="), "2054\r\n");
  EXPECT_EQ(Run("0,128ET"), 0);  // no change of 4096: no terminal call
  EXPECT_EQ(g_flags.et, 2054 | 128);
}

TEST_F(FlagsTest, FormFeedFlag) {
  EXPECT_EQ(Run("-1^E"), 0);
  EXPECT_EQ(g_flags.form_feed, -1);
  // Follows -1 so that the 0 shows a real change: a positive argument clears the flag.
  EXPECT_EQ(Run("1^E"), 0);
  EXPECT_EQ(g_flags.form_feed, 0);
  EXPECT_EQ(Run("5+^E"), -1);
  EXPECT_EQ(TakeOutput(), "?IFE   ill-formed numeric expression\r\n");
  // Reading the flag uses up a colon in front of it as well.
  EXPECT_EQ(Run(":^E"), 0);
  EXPECT_EQ(g_cmd.modifiers, 0);
}

// The flag is kept per input stream, so setting it on stream 1 shows only once that stream is
// current.
TEST_F(FlagsTest, EndOfFileFlagOfTheCurrentInput) {
  g_streams.input[1].end_of_file = -1;
  EXPECT_EQ(Value("^N="), "0\r\n");
  g_streams.current_input = 1;
  EXPECT_EQ(Value("^N="), "-1\r\n");
}

TEST_F(FlagsTest, CaseMode) {
  EXPECT_EQ(Run("^V"), 0);
  EXPECT_EQ(g_flags.case_mode, 0);
  EXPECT_EQ(Run("0^V"), 0);
  EXPECT_EQ(g_flags.case_mode, 1);
  // The control-W character itself, where the other commands spell theirs with a caret.
  EXPECT_EQ(Run("\x17"), 0);
  EXPECT_EQ(g_flags.case_mode, 2);
  EXPECT_EQ(Run("0^W"), 0);
  EXPECT_EQ(g_flags.case_mode, 1);
  // An argument of 1 is refused, and the mode stays at the 1 set by 0^W.
  EXPECT_EQ(Run("1^V"), -1);
  EXPECT_EQ(TakeOutput(), "?ARG   Improper arguments\r\n");
  EXPECT_EQ(g_flags.case_mode, 1);
  EXPECT_EQ(Run("5-^W"), -1);
  EXPECT_EQ(TakeOutput(), "?IFE   ill-formed numeric expression\r\n");
}

}  // namespace
