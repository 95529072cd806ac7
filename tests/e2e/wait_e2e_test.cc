// The real program while a FIFO or a pipe keeps it waiting: an open, a read
// or a write that nobody answers. Ctrl-C ends the command with XAB (what was
// read stays in the buffer, what was written stays written) and the editor
// goes on; SIGTERM and SIGHUP end the program through its orderly exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kEsc2 = "\x1b\x1b";

// A scratch directory holding the FIFO "fifo".
class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    ASSERT_FALSE(dir_.empty());
    fifo_ = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (other_end_ >= 0) close(other_end_);
  }
  // Holds the FIFO open for reading and writing without ever doing either,
  // so the program's open of either end succeeds and its reads and writes
  // wait.
  void HoldOtherEnd() {
    other_end_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other_end_, 0);
  }
  // Runs the setup strings, then starts the keys on the terminal and waits
  // until they run.
  void StartCommand(PtySession& kuv, const std::string& setup, const std::string& keys) {
    ASSERT_TRUE(kuv.WaitFor("*"));
    if (!setup.empty()) {
      kuv.Type(setup + "7=" + kEsc2);
      ASSERT_TRUE(kuv.WaitFor("7\r\r\n*"));
    }
    kuv.Take();
    kuv.Type(keys);
    ASSERT_TRUE(kuv.WaitFor("$$\r\r\n"));
    ASSERT_TRUE(kuv.WaitForSignalMode(true));
    // Time to reach the wait; a signal that comes before it is seen too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kuv.Take();
  }
  // Ctrl-C ends the waiting command with XAB and the editor goes on.
  void ExpectAbortedAndGoingOn(PtySession& kuv) {
    kuv.Type("\x03");
    ASSERT_TRUE(kuv.WaitFor("*", 5000));
    EXPECT_EQ(kuv.Take(), "?XAB   Execution aborted\r\r\n*");
    kuv.Type("5=" + kEsc2);
    EXPECT_TRUE(kuv.WaitFor("5\r\r\n*"));
  }
  const ScratchDirectory scratch_{"wait"};
  std::string dir_;
  std::string fifo_;
  int other_end_ = -1;
};

TEST_F(FifoTest, ControlCEndsAnOpenThatWaitsForTheOtherEnd) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  for (const char* command : {"ER", "EW"}) {
    SCOPED_TRACE(command);
    StartCommand(kuv, "", command + fifo_ + kEsc2);
    ExpectAbortedAndGoingOn(kuv);
  }
}

TEST_F(FifoTest, ControlCEndsAReadThatWaitsAndKeepsWhatCame) {
  HoldOtherEnd();
  ASSERT_EQ(write(other_end_, "first line\n", 11), 11);
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  StartCommand(kuv, "ER" + fifo_ + kEsc2, "Y" + kEsc2);
  ExpectAbortedAndGoingOn(kuv);
  kuv.Type("HT" + kEsc2);
  EXPECT_TRUE(kuv.WaitFor("HT$$\r\r\nfirst line\r\n*"));
}

TEST_F(FifoTest, ControlCEndsAWriteThatWaitsAndKeepsWhatWentOut) {
  HoldOtherEnd();
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  // 300000 bytes: far more than the FIFO holds.
  const std::string line = std::string(99, 'w') + "\n";
  StartCommand(kuv, "EW" + fifo_ + kEsc2 + "3000<@I/" + line + "/>" + kEsc2, "HPW" + kEsc2);
  ExpectAbortedAndGoingOn(kuv);
  // What the FIFO took is the start of the text; the output stays open.
  std::string taken;
  char chunk[65536];
  for (ssize_t n; (n = read(other_end_, chunk, sizeof chunk)) > 0;) taken.append(chunk, n);
  ASSERT_GT(taken.size(), 0u);
  EXPECT_LT(taken.size(), 300000u);
  std::string expected;
  while (expected.size() < taken.size()) expected += line;
  EXPECT_EQ(taken, expected.substr(0, taken.size()));
  kuv.Type("Iend" + kEsc2 + "0,3PW" + kEsc2);
  ASSERT_TRUE(kuv.WaitFor("0,3PW$$\r\r\n*"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read(other_end_, chunk, sizeof chunk), 3);
  EXPECT_EQ(std::string(chunk, 3), "www");
}

// A write that Ctrl-C stopped goes on where it stopped when the same
// command is given again: the reader gets the text once, whole.
struct ResumeCase {
  const char* name;
  std::string setup;  // besides opening the FIFO for output
  const char* command;
  std::string expected;  // what the reader gets in all
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class FifoResumeTest : public FifoTest, public ::testing::WithParamInterface<ResumeCase> {};

const std::string kLine = std::string(99, 'r') + "\n";
std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += kLine;
  return text;
}

INSTANTIATE_TEST_SUITE_P(Commands, FifoResumeTest,
                         ::testing::Values(ResumeCase{"HPW", "3000<@I/" + kLine + "/>", "HPW", Lines(3000)},
                                           ResumeCase{"PW", "3000<@I/" + kLine + "/>", "PW",
                                                      Lines(3000) + "\f"},
                                           ResumeCase{"EC", "3000<@I/" + kLine + "/>", "EC", Lines(3000)},
                                           // P goes on to read the next page once the page is out.
                                           ResumeCase{"P", "ERsource\x1bY", "P", Lines(3000) + "\f"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(FifoResumeTest, ARepeatedWriteGoesOnWhereItStopped) {
  const ResumeCase& c = GetParam();
  HoldOtherEnd();
  scratch_.Write("source", Lines(3000) + "\fnext page\n");
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  const std::string source = "ERsource";
  std::string setup = c.setup;
  if (setup.rfind(source, 0) == 0) setup.replace(0, source.size(), "ER" + dir_ + "/source");
  StartCommand(kuv, "EW" + fifo_ + "\x1b" + setup + kEsc2, c.command + kEsc2);
  ExpectAbortedAndGoingOn(kuv);
  // The reader takes everything from now on.
  std::string taken;
  std::thread reader([&] {
    char chunk[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (taken.size() < c.expected.size() + 1 && std::chrono::steady_clock::now() < until) {
      struct pollfd pfd = {other_end_, POLLIN, 0};
      if (poll(&pfd, 1, 300) <= 0) {
        if (taken.size() >= c.expected.size()) break;  // nothing more comes
        continue;
      }
      const ssize_t n = read(other_end_, chunk, sizeof chunk);
      if (n > 0) taken.append(chunk, static_cast<size_t>(n));
    }
  });
  kuv.Type(std::string(c.command) + kEsc2);
  EXPECT_TRUE(kuv.WaitFor(std::string(c.command) + "$$\r\r\n*"));
  reader.join();
  EXPECT_EQ(taken.size(), c.expected.size());
  EXPECT_TRUE(taken == c.expected);
}

// A hangup that ends a read waiting for a FIFO saves what was read: that
// text is nowhere else.
TEST_F(FifoTest, HangupDuringAReadSavesWhatCame) {
  HoldOtherEnd();
  ASSERT_EQ(write(other_end_, "first line\n", 11), 11);
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  StartCommand(kuv, "ER" + fifo_ + kEsc2, "Y" + kEsc2);
  kuv.Signal(SIGHUP);
  EXPECT_EQ(kuv.WaitForExit(5000), 1);
  EXPECT_NE(kuv.Take().find("% Edits saved in kuv.hup"), std::string::npos);
  EXPECT_EQ(kuv.directory().Read("kuv.hup"), "first line\n");
}

struct ExitCase {
  const char* name;
  int signal_number;
  bool writing;  // waiting to write rather than to read
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class FifoExitTest : public FifoTest, public ::testing::WithParamInterface<ExitCase> {};

INSTANTIATE_TEST_SUITE_P(Signals, FifoExitTest,
                         ::testing::Values(ExitCase{"TermWhileReading", SIGTERM, false},
                                           ExitCase{"HangupWhileReading", SIGHUP, false},
                                           ExitCase{"TermWhileWriting", SIGTERM, true},
                                           ExitCase{"HangupWhileWriting", SIGHUP, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// SIGTERM and SIGHUP end the program at once, through its orderly exit,
// which also puts the terminal back as it was.
TEST_P(FifoExitTest, ExitSignalEndsAWaitThroughTheOrderlyExit) {
  HoldOtherEnd();
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  if (GetParam().writing) {
    StartCommand(kuv, "EW" + fifo_ + kEsc2 + "3000<@I/" + std::string(99, 'w') + "\n/>" + kEsc2,
                 "HPW" + kEsc2);
  } else {
    StartCommand(kuv, "ER" + fifo_ + kEsc2, "Y" + kEsc2);
  }
  kuv.Signal(GetParam().signal_number);
  EXPECT_EQ(kuv.WaitForExit(5000), 1);
  EXPECT_EQ(kuv.Mode().c_lflag, kuv.original_mode().c_lflag);
}

// EB would read what it writes and wait for ever on its own writing end:
// a FIFO is refused before either end is opened.
TEST_F(FifoTest, EditBackupRefusesAFifo) {
  const RunResult r = RunWithPipe("EB" + fifo_ + kEsc2 + ":EB" + fifo_ + "\x1b=" + kEsc2, {}, dir_, 5000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.output, "*EB" + fifo_ + "$$\n?SYS   A FIFO cannot be both input and output\n" +
                          "?UFO   unable to open file " + fifo_ + " for output\n*:EB" + fifo_ + "$=$$\n0\n");
}

// Standard output is a pipe that nobody reads: a long type-out waits on it,
// and SIGTERM or SIGHUP still ends the program with status 1.
TEST(StuckOutputTest, ExitSignalEndsAWaitForStandardOutput) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // A changed buffer is saved at the exit: in a directory of the test's own.
    const ScratchDirectory directory("stuck");
    ASSERT_FALSE(directory.path().empty());
    const char* scratch = directory.path().c_str();
    int keys[2], out[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(keys[0], 0);
      dup2(out[1], 1);
      for (int fd : {keys[0], keys[1], out[0], out[1]}) close(fd);
      if (chdir(scratch) != 0 || setenv("HOME", scratch, 1) != 0) _exit(127);
      // What it remembers goes under the scratch home, not the user's.
      for (const char* name : {"KUV$INIT", "KUV$MEMORY", "KUV$LIBRARY", "XDG_STATE_HOME"}) {
        unsetenv(name);
      }
      execl(KUV_BINARY, KUV_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(keys[0]);
    close(out[1]);
    const std::string typed = "3000<@I/" + std::string(99, 't') + "\n/>HT" + kEsc2;
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // Waits until the pipe is full, so the program waits to write.
    int queued = 0;
    for (int i = 0; i < 500 && queued < 60000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(ioctl(out[0], FIONREAD, &queued), 0);
    }
    ASSERT_GE(queued, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signal_number);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_EQ(done, pid) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // The output that nobody takes did not keep the work from being saved.
    EXPECT_EQ(fs::file_size(std::string(scratch) + "/kuv.hup"), 300000u);
    close(keys[1]);
    close(out[0]);
  }
}

}  // namespace
