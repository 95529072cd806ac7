// The real program when writing fails or the program is killed: the user's
// file is afterwards either its old content or the whole new content, never
// a part, never missing, and a failed write is reported (SYS, then UWL),
// never passed over as success.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Pages of x lines, form feeds between them.
std::string PagedText(size_t size, size_t page) {
  std::string text;
  while (text.size() < size) {
    text += std::string(63, 'x') + "\n";
    if (text.size() % page < 64) text += '\f';
  }
  return text;
}

const char kFailedWrite[] = "?SYS   File too large\n?UWL   unable to write line to output file\n";

struct LimitCase {
  const char* name;
  std::string keys;
  std::string file;                  // the file the keys write, "old.txt" holding the old text
  std::optional<std::string> after;  // its content afterwards (nothing: it does not exist)
  const char* listing;               // every file left in the directory
  int reports = 1;                   // how often the failure is told
  int exit_status = 1;               // 1: the keys ran out after a reported failure
  int refusals = 0;                  // how often a command is refused for the earlier failure
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

constexpr rlim_t kLimit = 100000;
const std::string kOld = PagedText(150000, 20000);
// A buffer of 200000 bytes, past the limit.
const std::string kFill = "200<@I/" + std::string(999, 'y') + "\n/>";
const std::string kEsc2 = "\x1b\x1b";

// clang-format off
const LimitCase kLimitCases[] = {
    // P writes page after page until one passes the limit; the unfinished
    // output is deleted when the program leaves.
    {"Page", "EBold.txt" + kEsc2 + "Y" + kEsc2 + "Iedit" + kEsc2 + "20P" + kEsc2, "old.txt", kOld,
     "old.txt"},
    // EX fails and the program does not leave; the end of the keys does.
    {"Exit", "EBold.txt" + kEsc2 + "Y" + kEsc2 + "Iedit" + kEsc2 + "EX" + kEsc2 + "1=" + kEsc2,
     "old.txt", kOld, "old.txt"},
    // After a failed PW, EF refuses to put the output in place: it lacks
    // what the user wrote. The new file never appears.
    {"Finish",
     "EWnew.txt" + kEsc2 + "Ismall" + kEsc2 + "HPW" + kEsc2 + "HK" + kFill + kEsc2 + "HPW" +
         kEsc2 + "EF" + kEsc2,
     "new.txt", std::nullopt, "old.txt", 1, 1, 1},
    // EC fails with the page in the buffer and goes back to where it
    // began; EF is refused and leaves the old file, where it used to put
    // the empty output over it; EX tries again and fails again. EK is the
    // way out.
    {"FinishAfterFailedClose",
     "ERold.txt" + kEsc2 + "EWold.txt" + kEsc2 + "Y" + kEsc2 + "EC" + kEsc2 + "EF" + kEsc2 +
         "EX" + kEsc2 + "EK" + kEsc2 + "EX" + kEsc2,
     "old.txt", kOld, "old.txt", 2, 0, 1},
    // E% leaves neither a partial file nor an open stream.
    {"WriteRegister", "HK" + kFill + "HXA" + kEsc2 + "E%Aold.txt" + kEsc2, "old.txt", kOld,
     "old.txt"},
};
// clang-format on

class WriteLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WriteLimitTest, FailedWriteKeepsTheFileWhole) {
  const LimitCase& c = GetParam();
  ScratchDirectory dir("fault");
  ASSERT_FALSE(dir.path().empty());
  dir.Write("old.txt", kOld);
  // A last string, read only when the program prompts again after the failure.
  const RunResult r = RunLimited(c.keys + "7=" + kEsc2, dir.path(), kLimit);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, c.exit_status);
  const size_t at = r.output.find(kFailedWrite);
  ASSERT_NE(at, std::string::npos) << r.output.substr(r.output.size() > 400 ? r.output.size() - 400 : 0);
  int reports = 0;
  for (size_t p = at; p != std::string::npos; p = r.output.find(kFailedWrite, p + 1)) ++reports;
  EXPECT_EQ(reports, c.reports);
  int refusals = 0;
  for (size_t p = r.output.find("?SYS   Earlier failure: File too large"); p != std::string::npos;
       p = r.output.find("?SYS   Earlier failure: File too large", p + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, c.refusals);
  // After the failure the program prompts again: it did not take it for success.
  EXPECT_NE(r.output.find("*", at + 1), std::string::npos);
  const std::optional<std::string> after = dir.Read(c.file);
  ASSERT_EQ(after.has_value(), c.after.has_value());
  if (after) {
    EXPECT_TRUE(*after == *c.after) << after->size() << " bytes";
  }
  EXPECT_EQ(dir.Listing(), c.listing);
}

INSTANTIATE_TEST_SUITE_P(Keys, WriteLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& test) { return std::string(test.param.name); });

// SIGKILL at any moment of EX on a large file: the file is the old or the
// new text, and a backup, once there, is the whole old text; a new file is
// missing or whole. Kills come later and later until EX has had time to
// finish.
TEST(KillTest, KilledDuringExitLeavesOldOrNewFile) {
  const std::string old_text = PagedText(8 << 20, 65536);
  const std::string new_text = "a new first line\n" + old_text;
  struct KillCase {
    const char* name;
    std::string open;                   // the keys that open the files
    const char* written;                // the file EX writes
    std::optional<std::string> before;  // its text before EX finishes (nothing: missing)
    const char* listing;                // the files when EX has finished
  };
  // clang-format off
  const KillCase cases[] = {
      {"Existing", "EBbig.txt" + kEsc2, "big.txt", old_text, "big.txt big.txt.bak"},
      {"New", "ERbig.txt" + kEsc2 + "EWnew.txt" + kEsc2, "new.txt", std::nullopt, "big.txt new.txt"},
  };
  // clang-format on
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string keys = c.open + "Y" + kEsc2 + "Ia new first line\n" + kEsc2 + "EX" + kEsc2;
    int killed = 0;
    for (int ms = 5;; ms = ms * 3 / 2 + 1) {
      ASSERT_LT(ms, 60000) << "EX never finished";
      ScratchDirectory dir("fault");
      ASSERT_FALSE(dir.path().empty());
      dir.Write("big.txt", old_text);
      const RunResult r = RunWithPipe(keys, {}, dir.path(), ms);
      SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
      const std::optional<std::string> now = dir.Read(c.written);
      if (c.before) {
        ASSERT_TRUE(now.has_value()) << "the file is missing";
      }
      if (now) {
        ASSERT_TRUE((c.before && *now == *c.before) || *now == new_text)
            << "a part: " << now->size() << " bytes";
      }
      if (std::strcmp(c.written, "big.txt") != 0) {
        ASSERT_TRUE(dir.Read("big.txt") == old_text) << "the input changed";
      }
      const std::optional<std::string> backup = dir.Read("big.txt.bak");
      if (backup) {
        ASSERT_TRUE(*backup == old_text) << "a partial backup";
      }
      if (!r.timed_out) {
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(now.has_value() && *now == new_text);
        EXPECT_EQ(dir.Listing(), c.listing);
        break;
      }
      ++killed;
    }
    EXPECT_GT(killed, 0);
  }
}

// A command that repeats its writes stops at a Ctrl-C between two of them,
// like an iteration does, instead of writing until the disk is full.
TEST(InterruptTest, ControlCStopsRepeatedPageWrites) {
  ScratchDirectory dir("fault");
  ASSERT_FALSE(dir.path().empty());
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  const std::string out = dir.path() + "/out";
  for (int round = 0; round < 2; ++round) {
    // The second round reads what the first is writing: the new text,
    // under its temporary name until it is complete.
    const std::string keys = round == 0 ? "EW" + out +
                                              "\x1b\x1bIpage\x1b\x1b" "2147483647PW\x1b\x1b"
                                        : "ER" + dir.path() + "/" + dir.Listing() +
                                              "\x1b\x1b" "2147483647P\x1b\x1b";
    kuv.Type(keys);
    ASSERT_TRUE(kuv.WaitFor(keys.ends_with("W\x1b\x1b") ? "PW$$\r\r\n" : "7P$$\r\r\n"));
    ASSERT_TRUE(kuv.WaitForSignalMode(true));
    kuv.Take();
    kuv.Type("\x03");
    ASSERT_TRUE(kuv.WaitFor("*", 10000)) << keys;
    EXPECT_EQ(kuv.Take(), "?XAB   Execution aborted\r\r\n*") << keys;
  }
  kuv.Type("EK\x1b\x1b" "5=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("5\r\r\n*"));
}

}  // namespace
