// Job control on a pseudo-terminal: Ctrl-Z and SIGTSTP stop the editor
// with the terminal given back, fg brings it back in its own mode with the
// string being typed shown again; ^T still reads Ctrl-Z as a key.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "process.h"

namespace {

// The editor run by a job-control shell.
PtyOptions JobControl() {
  PtyOptions options;
  options.job_control = true;
  return options;
}

void ExpectModeIs(const struct termios& mode, const struct termios& wanted) {
  EXPECT_EQ(mode.c_lflag, wanted.c_lflag);
  EXPECT_EQ(mode.c_iflag, wanted.c_iflag);
  EXPECT_EQ(mode.c_oflag, wanted.c_oflag);
  EXPECT_EQ(mode.c_cc[VSUSP], wanted.c_cc[VSUSP]);
}

struct StopCase {
  const char* name;
  bool by_key;   // Ctrl-Z typed, else SIGTSTP from another process
  bool running;  // while commands run, else while a string is typed
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

// Stopped, the terminal is in its own mode; continued, the editor's mode is
// back and it goes on where it was: the string typed so far shown again
// after its prompt, or the commands still running (Ctrl-C stops them).
TEST_P(StopTest, GivesTheTerminalBackAndResumes) {
  const StopCase& c = GetParam();
  PtySession kuv(JobControl());
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  if (c.running) {
    kuv.Type("<>\x1b\x1b");
    ASSERT_TRUE(kuv.WaitForSignalMode(true));
  } else {
    ASSERT_TRUE(kuv.Answers("Iab\rc", "*Iab\r\r\nc"));
  }
  const struct termios editors = kuv.Mode();
  kuv.Take();
  if (c.by_key) {
    kuv.Type("\x1a");
  } else {
    kuv.Signal(SIGTSTP);
  }
  ASSERT_TRUE(kuv.WaitForStop());
  ExpectModeIs(kuv.Mode(), kuv.original_mode());
  kuv.Continue();
  if (c.running) {
    ASSERT_TRUE(kuv.WaitForSignalMode(true));
    ASSERT_TRUE(kuv.Answers("\x03", "?XAB"));
    ASSERT_TRUE(kuv.WaitFor("*"));
  } else {
    ASSERT_TRUE(kuv.WaitFor(Shown("\r*Iab\nc")));
    EXPECT_EQ(kuv.Take(), Shown("\r*Iab\nc"));
    ExpectModeIs(kuv.Mode(), editors);
    ASSERT_TRUE(kuv.Answers("d\x1bHT\x1b\x1b", Shown("ab\ncd*")));
  }
  EXPECT_EQ(kuv.Quit(), 0);
  ExpectModeIs(kuv.Mode(), kuv.original_mode());
}

// clang-format off
const StopCase kStopCases[] = {
    {"KeyWhileTyping", true, false},
    {"SignalWhileTyping", false, false},
    {"KeyWhileRunning", true, true},
    {"SignalWhileRunning", false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Suspend, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A stop while "*q" waits for its register name shows both asterisks again.
TEST(SuspendTest, StarWaitingForItsRegisterIsShownAgain) {
  PtySession kuv(JobControl());
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(kuv.Answers("*", "**"));
  kuv.Take();
  kuv.Type("\x1a");
  ASSERT_TRUE(kuv.WaitForStop());
  kuv.Continue();
  ASSERT_TRUE(kuv.WaitFor("\r**"));
  ASSERT_TRUE(kuv.Answers("A", "A\r\r\n*"));
  EXPECT_EQ(kuv.Quit(), 0);
}

// While ^T waits for a key, Ctrl-Z is that key (26), and nothing stops.
TEST(SuspendTest, ControlTReadsControlZ) {
  PtySession kuv(JobControl());
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(kuv.Answers("^T=\x1b\x1b", "$$\r\r\n"));
  ASSERT_TRUE(kuv.WaitForSignalMode(true));
  kuv.Drain(50);  // ^T has switched the suspend key off by now
  kuv.Take();
  ASSERT_TRUE(kuv.Answers("\x1a", "26\r\r\n*"));
  EXPECT_EQ(kuv.Take(), "^Z26\r\r\n*");
  EXPECT_EQ(kuv.Quit(), 0);
}

}  // namespace
