// The editor's output waits in a block; what a program started by EG, the
// reason on standard error, or the terminal shows after a Ctrl-C must still
// come in the order the editor wrote it.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

// The program EG starts replaces the editor: what was typed before must be
// out by then, or it would be lost.
TEST(OutputOrderTest, ProgramStartedByEgComesAfterTheTypedText) {
  ProgramRun run;
  run.environment = {"PATH=/usr/bin:/bin"};
  run.keys = "\x01" "before\x01" "EGecho after\x1b\x1b";
  const RunResult r = RunProgram(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(r.output.ends_with("$$\nbefore\nafter\n")) << r.output;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.exit_status, 0);
}

// A program that cannot start: its reason goes to standard error, here the
// same pipe, after the text typed before it.
TEST(OutputOrderTest, StartFailureReasonFollowsTheTypedText) {
  ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "exec \"$0\" 2>&1", KUV_BINARY};
  run.environment = {"PATH=/usr/bin:/bin", "COMSPEC=/nonexistent/shell"};
  run.keys = "\x01" "before\x01" "EGecho after\x1b\x1b";
  const RunResult r = RunProgram(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(r.output.ends_with("$$\nbefore\nNo such file or directory\n")) << r.output;
  EXPECT_EQ(r.exit_status, 0);
}

// Ctrl-C stops a long type-out on a terminal: what was typed so far shows,
// then the abort and the prompt, long before the whole text has gone out.
TEST(OutputOrderTest, ControlCStopsALongTypeOut) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  // 2^20 lines of 32 characters: 33 MB.
  kuv.Type("Ia line of thirty-two characters\n\x1b" "20<HXAZJGA>\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("\r\n*", 20000));
  kuv.Take();
  kuv.Type("HT\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("thirty-two characters\r\na line"));
  ASSERT_TRUE(kuv.WaitForSignalMode(true));
  kuv.Type("\x03");
  ASSERT_TRUE(kuv.WaitFor("?XAB   Execution aborted\r\r\n*", 20000));
  const std::string shown = kuv.Take();
  EXPECT_LT(shown.size(), size_t{33} << 20);
  kuv.Type("5=\x1b\x1b");
  EXPECT_TRUE(kuv.WaitFor("5=$$\r\r\n5\r\r\n*"));
}

}  // namespace
