// What the editor shows waits in a block and goes out in one write when the
// block is full, before a key is read, at every exit, after each command on
// a terminal, and before a device or standard error is written.
#include <cstdio>
#include <string>
#include <vector>

#include "interpreter/typeout.h"
#include "kuv_test.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "system/flags.h"

namespace {

constexpr size_t kBlock = 65536;

std::vector<size_t> g_write_sizes;    // the length of every write
std::vector<std::string> g_at_reads;  // what had been written when each key was read

bool RecordingWrite(const uint8_t* data, size_t n) {
  g_write_sizes.push_back(n);
  g_fake.output.append(reinterpret_cast<const char*>(data), n);
  return true;
}

int RecordingRead(bool wait, int) {
  g_at_reads.push_back(g_fake.output);
  if (g_fake.keys.empty()) return wait ? kEndOfInput : kNoKeyWaiting;
  const int key = g_fake.keys.front();
  g_fake.keys.pop_front();
  return key;
}

class OutputBlockTest : public KuvTest {
 protected:
  void SetUp() override {
    KuvTest::SetUp();
    g_console.write = RecordingWrite;
    g_console.read_byte = RecordingRead;
    g_write_sizes.clear();
    g_at_reads.clear();
  }
  void Type(const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    TypeText(p, p + text.size());
  }
};

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Typed lines collect; a block goes out when full, every write at most one
// block, the bytes exactly those typed, in image mode as in the converting
// one and for a single stretch longer than several blocks.
TEST_F(OutputBlockTest, LongTypeOutGoesOutInWholeBlocks) {
  const std::string text = Lines(30000);  // about 290 KB
  for (const int16_t et : {int16_t{6150}, int16_t{6150 | 1}}) {
    SetUp();
    g_flags.et = et;
    Type("few\nlines\n");
    EXPECT_TRUE(g_write_sizes.empty()) << et;
    Type(text);
    const size_t total = 10 + text.size();
    EXPECT_EQ(g_write_sizes.size(), total / kBlock) << et;
    for (const size_t n : g_write_sizes) EXPECT_EQ(n, kBlock) << et;
    EXPECT_EQ(TakeOutput(), "few\nlines\n" + text) << et;
    EXPECT_EQ(g_write_sizes.size(), total / kBlock + 1) << et;
  }
}

// Everything shown before a key is wanted is on the terminal when the key
// is read: the prompt's text of ^T, a no-wait ^T, the echo before the next.
TEST_F(OutputBlockTest, KeyReadWritesWhatWasShown) {
  QueueKeys("xy");
  EXPECT_EQ(Run("\x01" "ask\x01\x14" "32,0ET\x01" "more\x01\x14"), 0);
  ASSERT_EQ(g_at_reads.size(), 2u);
  EXPECT_EQ(g_at_reads[0], "ask");
  EXPECT_EQ(g_at_reads[1], "askxmore");
}

// Every way out writes what waits: the exit commands, a failure with the
// 128 bit of ET, the end of the keys, an exit a signal asked for (SIGTERM,
// SIGHUP and Ctrl-C with ET 128 record the same request), and ZTerminate. Run does not write it: only
// the exit can have.
TEST_F(OutputBlockTest, EveryExitWritesWhatWaits) {
  enum class Signal { kNone, kTermination };
  struct ExitCase {
    const char* name;
    const char* commands;
    Signal signal;  // recorded before the string runs: the poll after its first command exits
    int status;
    const char* shown;
  };
  // clang-format off
  const ExitCase cases[] = {
      {"EX", "\x01" "bye\x01" "EX", Signal::kNone, 0, "bye"},
      {"ControlCControlC", "\x01" "bye\x01\x03\x03", Signal::kNone, 0, "bye"},
      {"EGWithoutCommand", "\x01" "bye\x01" "EG\x1b", Signal::kNone, 0, "bye"},
      {"FailureWithEt128", "0,128ET\x01" "bye\x01" "\x07", Signal::kNone, 1,
       "bye?ILL   Illegal command \"<^G>\"\r\n"},
      {"EndOfKeys", "\x01" "bye\x01\x14", Signal::kNone, 0, "bye"},
      {"SigtermOrSighup", "\x01" "bye\x01<>", Signal::kTermination, 1, "bye"},
  };
  // clang-format on
  for (const ExitCase& c : cases) {
    SetUp();
    if (c.signal == Signal::kTermination) g_exit_request = 2;  // what the handler records
    EXPECT_EQ(Run(c.commands), kExited) << c.name;
    EXPECT_EQ(exit_status_, c.status) << c.name;
    EXPECT_EQ(g_fake.output, c.shown) << c.name;
  }
  SetUp();
  ZDspBf("last words");
  try {
    ZTerminate(4);
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 4);
  }
  EXPECT_EQ(g_fake.output, "last words");
}

// On a terminal each command's output shows when the command ends, so a
// long macro's progress stays visible; elsewhere it waits for the block.
TEST_F(OutputBlockTest, TerminalGetsEachCommandsOutput) {
  g_console.output_is_terminal = true;
  EXPECT_EQ(Run("\x01" "one\x01\x01" "two\x01"), 0);
  EXPECT_EQ(g_write_sizes, (std::vector<size_t>{3, 3}));
  SetUp();
  EXPECT_EQ(Run("\x01" "one\x01\x01" "two\x01"), 0);  // Run writes at the end
  EXPECT_EQ(g_write_sizes, (std::vector<size_t>{6}));
  EXPECT_EQ(TakeOutput(), "onetwo");
}

// A device or a FIFO may be the terminal: what was typed is written before
// the device is, and before any file is read (it may be the keyboard).
TEST_F(OutputBlockTest, DeviceWriteAndFileReadComeAfterTheTypedText) {
  EXPECT_EQ(Run("EW/dev/null\x1b\x01" "one\x01" "IX\x1bPW\x01" "two\x01" "EK"), 0);
  EXPECT_EQ(g_write_sizes, (std::vector<size_t>{3, 3}));
  SetUp();
  EXPECT_EQ(Run("ER/dev/null\x1b\x01" "one\x01" "Y\x01" "two\x01"), 0);
  EXPECT_EQ(g_write_sizes, (std::vector<size_t>{3, 3}));
  SetUp();  // a regular file written is no terminal
  const std::string name = ::testing::TempDir() + "kuv_output_block.txt";
  std::remove(name.c_str());
  EXPECT_EQ(Run("EW" + name + "\x1b\x01" "one\x01" "IX\x1bPW\x01" "two\x01" "EK"), 0);
  EXPECT_EQ(g_write_sizes, (std::vector<size_t>{6}));
}

}  // namespace
