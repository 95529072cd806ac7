// Leaving the editor with changed text that no file holds: a session at a
// terminal saves it as a hangup does (NAME.hup beside the file an output
// was writing, or kuv.hup), and says where; an unchanged buffer leaves
// nothing behind, and a batch job (keys from a pipe) loses its scratch
// buffer as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

const std::string kEsc = "\x1b";
const std::string kEsc2 = "\x1b\x1b";

struct QuitCase {
  const char* name;
  std::string keys;  // the command string(s), each answered by a prompt
  std::string quit;  // the keys that leave
  int status;
  const char* listing;  // the session directory afterwards
  const char* saved;    // the file holding the text ("": none)
  const char* text;     // what it holds
  const char* notice;   // a line typed on the way out ("": no "%" line at all)
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const QuitCase kQuitCases[] = {
    // An output with the edits: finished as EX would, beside the file.
    {"TwoControlCWithOutput", "EBf.txt" + kEsc + "YInew " + kEsc2, "\x03\x03", 0, "f.txt f.txt.hup",
     "f.txt.hup", "new old\n", "% Edits saved in f.txt.hup\r\n"},
    // The ^C^C command, run from register A (typed, Ctrl-C would be a key).
    {"ControlCCommand", "Itext\n" + kEsc2, "ZJ3@I//3@I//Z-2,ZXAZ-2,ZKMA" + kEsc2, 0, "f.txt kuv.hup", "kuv.hup", "text\n",
     "% Edits saved in kuv.hup\r\n"},
    // EX without an output says that it could not write the text, and fails.
    {"ExWithInputOnly", "ERf.txt" + kEsc + "YIchanged " + kEsc2, "EX" + kEsc2, 1, "f.txt kuv.hup",
     "kuv.hup", "changed old\n",
     "% No file is open for output: the text in the buffer was not written\r\n"
     "% Edits saved in kuv.hup\r\n"},
    {"EgWithACommand", "Itext\n" + kEsc2, "EGexit 3" + kEsc2, 3, "f.txt kuv.hup", "kuv.hup", "text\n",
     "% Edits saved in kuv.hup\r\n"},
    // Text written with P went to an output that quitting would delete.
    {"WrittenPagesOnly", "EBf.txt" + kEsc + "YIp " + kEsc + "P" + kEsc2, "\x03\x03", 0,
     "f.txt f.txt.hup", "f.txt.hup", "p old\n", "% Edits saved in f.txt.hup\r\n"},
    // Nothing changed, or everything written: nothing is left behind.
    {"Unchanged", "ERf.txt" + kEsc + "Y" + kEsc2, "\x03\x03", 0, "f.txt", "", "", ""},
    {"ExUnchanged", "ERf.txt" + kEsc + "Y" + kEsc2, "EX" + kEsc2, 0, "f.txt", "", "", ""},
    {"WrittenAndPutInPlace", "EBf.txt" + kEsc + "YInew " + kEsc + "HPWEF" + kEsc2, "\x03\x03", 0,
     "f.txt f.txt.bak", "f.txt", "new old\n", ""},
};
// clang-format on

class QuitTest : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitTest, ChangedTextIsSavedOnTheWayOut) {
  const QuitCase& c = GetParam();
  // Started as by a shell without job control, where three ^Z leave
  // (elsewhere Ctrl-Z suspends the editor).
  PtyOptions no_job_control;
  no_job_control.stop_ignored = true;
  PtySession kuv(no_job_control);
  ASSERT_TRUE(kuv.started());
  const ScratchDirectory& dir = kuv.directory();
  dir.Write("f.txt", "old\n");
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type(c.keys);
  ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*"));
  kuv.Take();
  kuv.Type(c.quit);
  EXPECT_EQ(kuv.WaitForExit(), c.status);
  const std::string shown = kuv.Take();
  if (*c.notice != '\0') {
    EXPECT_NE(shown.find(Shown(c.notice)), std::string::npos) << shown;
  } else {
    EXPECT_EQ(shown.find("% "), std::string::npos) << shown;
  }
  EXPECT_EQ(dir.Listing(), c.listing);
  if (*c.saved != '\0') {
    EXPECT_EQ(dir.Read(c.saved), c.text);
  }
  if (std::string(c.listing).find("f.txt.bak") == std::string::npos) {
    EXPECT_EQ(dir.Read("f.txt"), "old\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, QuitTest, ::testing::ValuesIn(kQuitCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The read-only form of the command line, and three ^Z on a terminal whose
// Ctrl-Z does not suspend: the changed text is saved as well.
TEST(QuitFormsTest, InspectAndThreeControlZ) {
  struct Case {
    const char* name;
    PtyOptions options;
    std::string keys;
    int status;
    std::string notice;
  };
  PtyOptions inspect;
  inspect.args = {"-inspect", "f.txt"};
  inspect.files = {{"f.txt", "old\n"}};
  PtyOptions no_suspend = inspect;
  no_suspend.args = {"f.txt"};
  no_suspend.adjust = [](struct termios& mode) { mode.c_cc[VSUSP] = _POSIX_VDISABLE; };
  // clang-format off
  const Case cases[] = {
      {"InspectThenEx", inspect, "EX" + kEsc2, 1,
       "% No file is open for output: the text in the buffer was not written\r\n"
       "% Edits saved in kuv.hup\r\n"},
      {"ThreeControlZ", no_suspend, "\x1a\x1a\x1a", 0, "% Edits saved in f.txt.hup\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    PtySession kuv(c.options);
    ASSERT_TRUE(kuv.started()) << c.name;
    ASSERT_TRUE(kuv.WaitFor("*")) << c.name;
    kuv.Type("Ichanged " + kEsc2);
    ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*")) << c.name;
    kuv.Take();
    kuv.Type(c.keys);
    EXPECT_EQ(kuv.WaitForExit(), c.status) << c.name;
    EXPECT_NE(kuv.Take().find(Shown(c.notice)), std::string::npos) << c.name;
    const char* saved = c.status == 1 ? "kuv.hup" : "f.txt.hup";
    EXPECT_EQ(kuv.directory().Read(saved), "changed old\n") << c.name;
    EXPECT_EQ(kuv.directory().Read("f.txt"), "old\n") << c.name;
  }
}

// Where the text cannot be saved (neither the current directory nor the
// home directory can take it), leaving is refused: the editor says so and
// goes on, the text still in its buffer.
TEST(QuitRefusedTest, TextThatCannotBeSavedKeepsTheEditorRunning) {
  for (const std::string& quit :
       {std::string("\x03\x03"), "EX" + kEsc2, "ZJ3@I//3@I//Z-2,ZXAZ-2,ZKMA" + kEsc2, "EGtrue" + kEsc2}) {
    PtySession kuv;
    ASSERT_TRUE(kuv.started());
    const std::string home = kuv.directory().path();
    ASSERT_TRUE(kuv.WaitFor("*"));
    kuv.Type("Itext\n" + kEsc2);
    ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*"));
    std::filesystem::remove_all(home);  // the current and the home directory
    kuv.Take();
    kuv.Type(quit);
    ASSERT_TRUE(kuv.WaitFor(Shown("% The changed text could not be saved: the editor goes on\r\n")))
        << quit << ::testing::PrintToString(kuv.Take());
    ASSERT_TRUE(kuv.WaitFor("*")) << quit;
    kuv.Type("HT" + kEsc2);
    EXPECT_TRUE(kuv.WaitFor("HT$$\r\r\ntext\r\n*")) << quit;
    // The home directory back: the text goes there, and the editor ends.
    std::filesystem::create_directory(home);
    kuv.Type("\x03\x03");
    EXPECT_EQ(kuv.WaitForExit(), 0) << quit;
    EXPECT_EQ(kuv.directory().Read("kuv.hup"), "text\n") << quit;
  }
}

// Keys from a pipe: the buffer is scratch, and leaving drops it as before.
TEST(QuitBatchTest, APipedSessionLeavesNothingBehind) {
  for (const std::string& quit : {"ZJ3@I//3@I//Z-2,ZXAZ-2,ZKMA" + kEsc2, "EX" + kEsc2}) {
    ScratchDirectory dir("quit");
    ASSERT_FALSE(dir.path().empty());
    const RunResult r = RunWithPipe("Iscratch" + kEsc2 + quit, {}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << quit << r.output;
    EXPECT_EQ(dir.Listing(), "") << quit;
  }
}

// Closing an output whose text nobody changed leaves the file, its
// backup, its other links and its times as they were, and no temporary.
TEST(UnchangedCloseTest, NothingChangedLeavesTheFileAndItsBackup) {
  struct Case {
    const char* name;
    std::string keys;
    bool changed;  // the text was changed (and put back): the file is saved as usual
  };
  // clang-format off
  const Case cases[] = {
      {"EX", "EBf.txt" + kEsc + "Y" + kEsc + "EX" + kEsc2, false},
      {"EC", "EBf.txt" + kEsc + "YEC" + kEsc2, false},
      {"PagesThenEF", "EBf.txt" + kEsc + "YPPEF" + kEsc2, false},
      {"ChangedBack", "EBf.txt" + kEsc + "YIx" + kEsc + "-DEX" + kEsc2, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScratchDirectory dir("unchanged");
    ASSERT_FALSE(dir.path().empty());
    dir.Write("f.txt", "one\n\ftwo\n");
    dir.Write("f.txt.bak", "the version before\n");
    ASSERT_EQ(link(dir.Path("f.txt").c_str(), dir.Path("other").c_str()), 0);
    // Times in the past, so that any write would show.
    ASSERT_EQ(system(("touch -d 2001-01-01 " + dir.Path("f.txt")).c_str()), 0);
    struct stat before{};
    ASSERT_EQ(stat(dir.Path("f.txt").c_str(), &before), 0);
    const RunResult r = RunWithPipe(c.keys, {}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << c.name << r.output;
    EXPECT_EQ(r.output.find("% "), std::string::npos) << c.name << r.output;
    EXPECT_EQ(dir.Listing(), "f.txt f.txt.bak other") << c.name;
    EXPECT_EQ(dir.Read("f.txt"), "one\n\ftwo\n") << c.name;
    EXPECT_EQ(dir.Read("other"), "one\n\ftwo\n") << c.name;
    struct stat after{};
    ASSERT_EQ(stat(dir.Path("f.txt").c_str(), &after), 0);
    EXPECT_EQ(dir.Read("f.txt.bak"), c.changed ? "one\n\ftwo\n" : "the version before\n") << c.name;
    EXPECT_EQ(after.st_mtim.tv_sec == before.st_mtim.tv_sec, !c.changed) << c.name;
    EXPECT_EQ(
        after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec,
        !c.changed)
        << c.name;
  }
}

}  // namespace
