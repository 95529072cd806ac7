// A hangup or SIGTERM on the real program: the work is saved beside the
// file as NAME.hup (or in kuv.hup when no output holds it), the file itself
// is never touched, and the exit status is 1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kEsc2 = "\x1b\x1b";
// Makes the file "ready", then loops until the signal comes.
const std::string kThenWait = "^U9\x1b" "E%9ready\x1b<>" + kEsc2;

RunResult RunUntilSignal(const std::string& keys, const std::string& directory, int signal_number,
                         const std::string& home = "/nonexistent",
                         std::function<void()> before_signal = nullptr) {
  ProgramRun run;
  run.directory = directory;
  run.environment = {"HOME=" + home, "PATH=/usr/bin:/bin"};
  run.keys = keys;
  run.signal_number = signal_number;
  run.signal_when_file = directory + "/ready";
  run.before_signal = std::move(before_signal);
  return RunProgram(run);
}

const std::string kNotes = "one\ntwo\n\fthree\n\ffour\n";

struct HangupCase {
  const char* name;
  std::string keys;  // run before the wait
  int signal_number;
  const char* existing;  // a file there before, holding "older" ("": none)
  const char* saved;     // the file the work is saved in ("": none)
  std::string saved_text;
  const char* listing;  // the files afterwards, "ready" among them
  const char* notice;   // a line the program types
};

void PrintTo(const HangupCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const HangupCase kCases[] = {
    // The output is finished as EX would: the edited pages written, the
    // edited page in the buffer, the rest of the input.
    {"OutputWithEdits", "EBnotes.txt" + kEsc2 + "Y" + kEsc2 + "Ifirst " + kEsc2 + "P" + kEsc2 +
                            "Isecond " + kEsc2,
     SIGHUP, "", "notes.txt.hup", "first one\ntwo\n\fsecond three\n\ffour\n",
     "notes.txt notes.txt.hup ready", "% Edits saved in notes.txt.hup\n"},
    // A name that is taken is never written over: the next number is.
    {"TakenNameWithSigterm", "EBnotes.txt" + kEsc2 + "Y" + kEsc2 + "Ifirst " + kEsc2, SIGTERM,
     "notes.txt.hup", "notes.txt.hup.1", "first one\ntwo\n\fthree\n\ffour\n",
     "notes.txt notes.txt.hup notes.txt.hup.1 ready", "% Edits saved in notes.txt.hup.1\n"},
    // Edits already written count, even with the buffer unchanged.
    {"WrittenEditsOnly", "EBnotes.txt" + kEsc2 + "Y" + kEsc2 + "Ifirst " + kEsc2 + "P" + kEsc2,
     SIGHUP, "", "notes.txt.hup", "first one\ntwo\n\fthree\n\ffour\n",
     "notes.txt notes.txt.hup ready", "% Edits saved in notes.txt.hup\n"},
    // A new file: the work goes beside the name it was to get.
    {"NewFile", "EWnew.txt" + kEsc2 + "Inew text\n" + kEsc2, SIGTERM, "", "new.txt.hup", "new text\n",
     "new.txt.hup notes.txt ready", "% Edits saved in new.txt.hup\n"},
    // No output: the changed buffer goes to kuv.hup.
    {"BufferOnly", "ERnotes.txt" + kEsc2 + "Y" + kEsc2 + "Ichanged " + kEsc2, SIGHUP, "", "kuv.hup",
     "changed one\ntwo\n", "kuv.hup notes.txt ready", "% Edits saved in kuv.hup\n"},
    {"BufferOnlyNameTaken", "Ijust typed\n" + kEsc2, SIGTERM, "kuv.hup", "kuv.hup.1", "just typed\n",
     "kuv.hup kuv.hup.1 notes.txt ready", "% Edits saved in kuv.hup.1\n"},
    // Nothing changed: nothing is saved, the unfinished output is deleted.
    {"NoEdits", "EBnotes.txt" + kEsc2 + "Y" + kEsc2 + "P" + kEsc2, SIGHUP, "", "", "",
     "notes.txt ready", ""},
    {"ReadOnly", "ERnotes.txt" + kEsc2 + "Y" + kEsc2, SIGTERM, "", "", "", "notes.txt ready", ""},
};
// clang-format on

class HangupTest : public ::testing::TestWithParam<HangupCase> {};

TEST_P(HangupTest, WorkIsSavedBesideTheFile) {
  const HangupCase& c = GetParam();
  ScratchDirectory dir("hangup");
  ASSERT_FALSE(dir.path().empty());
  dir.Write("notes.txt", kNotes);
  if (*c.existing != '\0') dir.Write(c.existing, "older");
  const RunResult r = RunUntilSignal(c.keys + kThenWait, dir.path(), c.signal_number);
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(dir.Read("notes.txt"), kNotes);
  if (*c.existing != '\0') {
    EXPECT_EQ(dir.Read(c.existing), "older");
  }
  if (*c.saved != '\0') {
    EXPECT_EQ(dir.Read(c.saved), c.saved_text);
  }
  EXPECT_EQ(dir.Listing(), c.listing);
  if (*c.notice != '\0') {
    EXPECT_NE(r.output.find(c.notice), std::string::npos) << r.output;
  } else {
    EXPECT_EQ(r.output.find("% "), std::string::npos) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HangupTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The next run that opens the file says where the saved edits are.
TEST(HangupNoticeTest, NextRunNamesTheSavedEdits) {
  ScratchDirectory dir("hangup");
  ASSERT_FALSE(dir.path().empty());
  dir.Write("notes.txt", kNotes);
  dir.Write("notes.txt.hup", "saved");
  const RunResult once = RunWithPipe("", {"notes.txt"}, dir.path());
  EXPECT_EQ(once.exit_status, 0);
  EXPECT_NE(once.output.find("% Edits saved at a hangup are in notes.txt.hup\n"), std::string::npos)
      << once.output;
  dir.Write("notes.txt.hup.1", "saved again");
  const RunResult twice = RunWithPipe("ERnotes.txt" + kEsc2, {}, dir.path());
  EXPECT_NE(twice.output.find("% Edits saved at a hangup are in notes.txt.hup to notes.txt.hup.1\n"),
            std::string::npos)
      << twice.output;
}

// With the current directory gone, kuv.hup goes to the home directory.
TEST(HangupHomeTest, BufferGoesHomeWhenTheDirectoryCannotBeWritten) {
  ScratchDirectory dir("hangup"), home("hangup");
  ASSERT_FALSE(dir.path().empty() || home.path().empty());
  fs::create_directory(dir.path() + "/work");
  const std::string work = dir.path() + "/work";
  const RunResult r = RunUntilSignal("Itext\n" + kEsc2 +
                                         "^U9\x1b" "E%9" + work + "/ready\x1b<>" + kEsc2,
                                     work, SIGHUP, home.path(), [&] { fs::remove_all(work); });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(home.Read("kuv.hup"), "text\n");
  EXPECT_NE(r.output.find("% Edits saved in " + home.path() + "/kuv.hup\n"), std::string::npos) << r.output;
}

// The file's directory removed, with the temporary file in it: the text
// the editor still holds open goes to kuv.hup in the home directory, the
// pages written with P, the page in the buffer and the rest of the input.
TEST(HangupHomeTest, RemovedTemporaryGoesHomeWhenNothingCanBeWrittenBeside) {
  ScratchDirectory dir("hangup"), home("hangup");
  ASSERT_FALSE(dir.path().empty() || home.path().empty());
  const std::string work = dir.path() + "/work";
  fs::create_directory(work);
  const std::string page(3000, 'x');
  dir.Write("work/notes.txt", page + "\f" + page);
  const RunResult r =
      RunUntilSignal("EBnotes.txt" + kEsc2 + "YIedit\n" + kEsc2 + "P" + kEsc2 + "Imore\n" + kEsc2 +
                         "^U9\x1b" "E%9" + work + "/ready\x1b<>" + kEsc2,
                     work, SIGHUP, home.path(), [&] { fs::remove_all(work); });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(home.Read("kuv.hup"), "edit\n" + page + "\fmore\n" + page);
  EXPECT_NE(r.output.find("% Edits saved in " + home.path() + "/kuv.hup\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Unfinished"), std::string::npos) << r.output;
}

// A full disk ends the attempt: the file stays as it was, no .hup appears,
// and the text already written stays in the temporary file, which is named.
TEST(HangupFullDiskTest, AFailedSaveLeavesTheFileAndKeepsWhatWasWritten) {
  ScratchDirectory dir("hangup");
  ASSERT_FALSE(dir.path().empty());
  std::string big;
  while (big.size() < 150000) big += std::string(63, 'x') + "\n";
  dir.Write("big.txt", big + "\f" + big);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 200000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult r = RunUntilSignal(
      "EBbig.txt" + kEsc2 + "Y" + kEsc2 + "Iedit\n" + kEsc2 + "P" + kEsc2 + "Iedit\n" + kEsc2 + kThenWait,
      dir.path(), SIGTERM);
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(dir.Read("big.txt"), big + "\f" + big);
  EXPECT_FALSE(dir.Read("big.txt.hup").has_value());
  const std::string listing = dir.Listing();
  const std::string temporary = listing.substr(0, listing.find(' '));
  EXPECT_EQ(temporary.rfind(".big.txt.kuv-", 0), 0u) << listing;
  EXPECT_EQ(dir.Read(temporary), "edit\n" + big + "\f") << "the pages written before the failure";
  EXPECT_NE(r.output.find("?SYS   File too large\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("% Unfinished edits left in " + temporary + "\n"), std::string::npos) << r.output;
  // The page in the buffer is small enough for kuv.hup.
  EXPECT_EQ(dir.Read("kuv.hup"), "edit\n" + big);
  EXPECT_EQ(listing, temporary + " big.txt kuv.hup ready");
}

// A save that fails before anything reached the temporary file leaves no
// empty file behind and names none as holding the edits: the failure is
// told, and that the changed text could not be saved.
TEST(HangupFullDiskTest, NothingWrittenNamesNoFile) {
  ScratchDirectory dir("hangup");
  ASSERT_FALSE(dir.path().empty());
  std::string big;
  while (big.size() < 150000) big += std::string(63, 'x') + "\n";
  dir.Write("big.txt", big);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult r =
      RunUntilSignal("EBbig.txt" + kEsc2 + "Y" + kEsc2 + "Iedit\n" + kEsc2 + kThenWait, dir.path(), SIGTERM);
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(dir.Read("big.txt"), big);
  EXPECT_EQ(dir.Listing(), "big.txt ready");
  EXPECT_NE(r.output.find("?SYS   File too large"), std::string::npos) << r.output;
  const size_t notice = r.output.find("% ");
  ASSERT_NE(notice, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(notice), "% The changed text in the buffer could not be saved\n") << r.output;
}

}  // namespace
