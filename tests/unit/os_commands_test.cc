// The operating-system commands: the environment forms of EG, EG leaving
// the editor, EI files, EN, the fixed values, the date and the time, ^C and W.
#include "system/os_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "buffer_text.h"
#include "file_scratch.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/exit.h"
#include "platform/test_hooks.h"
#include "platform/wildcard.h"
#include "system/flags.h"
#include "system/reset.h"
#include "system/startup.h"
#include "text/edit_buffer.h"
#include "text/file_name.h"
#include "text/qregisters.h"

namespace {

int Number(char name) {
  const int index = name <= '9' ? name - '0' : name - 'A' + 10;
  return g_registers.records[index].number;
}

std::string FileName() {
  return std::string(reinterpret_cast<const char*>(g_file_name.data),
                     static_cast<size_t>(g_file_name.length));
}

// Keeps the editor's variables of the test process unset around each test.
class OsTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    for (const char* name : kNames) unsetenv(name);
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
  }
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
    ZFailAllocationAfter(0);
    ZSetClockSource(nullptr);
    EXPECT_EQ(chdir(cwd_), 0);
    FileTest::TearDown();
  }
  char cwd_[4096] = {};
  static constexpr const char* kNames[] = {"KUV$INIT", "KUV$LIBRARY", "KUV$MEMORY"};
};

struct EnvironmentCase {
  const char* commands;
  const char* shown;
  const char* memory;  // KUV$MEMORY afterwards; null when unset
};

TEST_F(OsTest, ColonEgReadsAndSetsTheVariables) {
  // clang-format off
  const EnvironmentCase cases[] = {
      {":EGMEM\x1b=", "0\r\n", nullptr},
      {":EGMEM notes.txt\x1b= :EGMEM\x1b=", "-1\r\n-1\r\n", "notes.txt"},
      // The three letters are taken in upper case; the fourth character
      // only separates.
      {":EGmem/a b\x1b= :EGMeM\x1b=", "-1\r\n-1\r\n", "a b"},
      // Exactly four characters clear the value, unless the fourth is no space.
      {":EGMEM x\x1b :EGMEM \x1b= :EGMEM\x1b=", "-1\r\n-1\r\n", ""},
      {":EGMEMX\x1b=", "0\r\n", nullptr},
      {":EGME\x1b=", "0\r\n", nullptr},
      {":EGMOX\x1b= :EGMOX abc\x1b= :EGPATH\x1b= :EG\x1b=", "0\r\n0\r\n0\r\n0\r\n", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    unsetenv("KUV$MEMORY");
    ResetEditorState();
    EXPECT_EQ(Run(c.commands), kSuccess);
    EXPECT_EQ(TakeOutput(), c.shown);
    const char* memory = getenv("KUV$MEMORY");
    if (c.memory == nullptr) {
      EXPECT_EQ(memory, nullptr);
    } else {
      ASSERT_NE(memory, nullptr);
      EXPECT_STREQ(memory, c.memory);
    }
  }
}

TEST_F(OsTest, ColonEgValueLandsInTheFileNameBuffer) {
  setenv("KUV$INIT", "1UA", 1);
  setenv("KUV$LIBRARY", "/usr/lib/kuv", 1);
  EXPECT_EQ(Run(":EGINI\x1b U1 G* :EGLIB\x1b U2 G*"), kSuccess);
  EXPECT_EQ(Number('1'), -1);
  EXPECT_EQ(Number('2'), -1);
  EXPECT_EQ(BufferText(), "1UA/usr/lib/kuv");
  // An unset variable leaves the buffer as it was.
  EXPECT_EQ(Run(":EGMEM\x1b U3"), kSuccess);
  EXPECT_EQ(Number('3'), 0);
  EXPECT_EQ(FileName(), "/usr/lib/kuv");
}

TEST_F(OsTest, ColonEgRefusesAValueLongerThanTheFileNameBuffer) {
  setenv("KUV$MEMORY", std::string(kFileNameCapacity + 1, 'x').c_str(), 1);
  SetFileName("kept");
  EXPECT_EQ(Run(":EGMEM\x1b="), kFailure);
  EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
  EXPECT_EQ(FileName(), "kept");
  setenv("KUV$MEMORY", std::string(kFileNameCapacity, 'y').c_str(), 1);
  EXPECT_EQ(Run(":EGMEM\x1b U1"), kSuccess);
  EXPECT_EQ(Number('1'), -1);
  EXPECT_EQ(g_file_name.length, kFileNameCapacity);
  // Any name the buffer holds can be remembered.
  const std::string set = ":EGMEM " + std::string(kFileNameCapacity, 'z') + "\x1b U2";
  EXPECT_EQ(Run(set), kSuccess);
  EXPECT_EQ(Number('2'), -1);
  EXPECT_EQ(std::strlen(getenv("KUV$MEMORY")), static_cast<size_t>(kFileNameCapacity));
}

TEST_F(OsTest, ColonEgSafAsksWhetherAFileMaySteerTheEditor) {
  WriteFile("own", "x");
  chmod(Path("own").c_str(), 0600);
  WriteFile("shared", "x");
  chmod(Path("shared").c_str(), 0666);
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("own").c_str(), Path("link").c_str()), 0);
  const struct {
    std::string commands;
    const char* shown;
  } cases[] = {
      // By name: only the user's own regular file, or nothing at all.
      {":EGSAF " + Path("own") + "\x1b=", "-1\r\n"},
      {":EGsaf " + Path("missing") + "\x1b=", "-1\r\n"},
      {":EGSAF " + Path("shared") + "\x1b=", "0\r\n"},
      {":EGSAF " + Path("dir") + "\x1b=", "0\r\n"},
      {":EGSAF " + Path("link") + "\x1b=", "0\r\n"},
      // The file open on the current input.
      {":EGSAF\x1b=", "0\r\n"},
      {"ER" + Path("own") + "\x1b :EGSAF\x1b=", "-1\r\n"},
      {"ER" + Path("shared") + "\x1b :EGSAF\x1b=", "0\r\n"},
      // Anything else is no check (nor a variable).
      {":EGSAFE\x1b=", "0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    ResetEditorState();
    EXPECT_EQ(Run(c.commands), kSuccess);
    EXPECT_EQ(TakeOutput(), c.shown);
  }
}

TEST_F(OsTest, EgWithEmptyTextFinishesTheFilesAndExits) {
  WriteFile("in.txt", "line one\nline two\n");
  const std::string commands = "EB" + Path("in.txt") + "\x1b Y 0L Itop\n\x1b EG\x1b";
  EXPECT_EQ(Run(commands), kExited);
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(ReadFile("in.txt"), "top\nline one\nline two\n");
  EXPECT_EQ(ReadFile("in.txt.bak"), "line one\nline two\n");
}

struct IndirectCase {
  const char* content;  // of cmds.kuv
  int status;
  const char* shown;
  int one, two, three;  // Q-registers 1, 2, 3 afterwards
};

TEST_F(OsTest, EiRunsEachCommandStringOfTheFile) {
  // clang-format off
  const IndirectCase cases[] = {
      // Each string is a level of its own; the second sees the first's work.
      {"1U1\x1b\x1b\nQ1+1U2\x1b\x1b", kSuccess, "", 1, 2, 0},
      // A last string without two ESCs still runs.
      {"1U1\x1b\x1b\n2U2", kSuccess, "", 1, 2, 0},
      // Strings after the first on one line, and a string over lines.
      {"1U1\x1b\x1b" "2U2\x1b\x1b" "3U3\x1b\x1b", kSuccess, "", 1, 2, 3},
      {"1U1\n2U2\n\x1b\x1b\n3U3", kSuccess, "", 1, 2, 3},
      // A failing string ends the file there.
      {"1U1\x1b\x1b" "Fx2U2\x1b\x1b" "3U3", kFailure,
       "?IFC   Illegal character \"x\" after F\r\n", 1, 0, 0},
      {"1U1\x1b\x1b" "^C 2U2\x1b\x1b" "3U3", kFailure, "", 1, 0, 0},
      {"1U1\x1b\x1bIabc", kFailure, "?UTM   Unterminated macro\r\n", 1, 0, 0},
      // A form feed ends a line and is dropped: the ESCs around it are no
      // pair, so the string runs on to the next two ESCs, which end it.
      {"1U1\x1b\f\x1b" "2U2\x1b\x1b" "3U3", kSuccess, "", 1, 0, 3},
      {"1U1\x1b\x1b" "2U2\x1b\f\x1b" "3U3\x1b\x1b", kSuccess, "", 1, 2, 0},
      {"@^A/x/\x1b\f\x1b@^A/y/\x1b\x1b", kSuccess, "x", 0, 0, 0},
      {"", kSuccess, "", 0, 0, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    ResetEditorState();
    WriteFile("cmds.kuv", c.content);
    // The default extension is added to a name without one.
    EXPECT_EQ(Run("EI" + Path("cmds") + "\x1b"), c.status);
    EXPECT_EQ(TakeOutput(), c.shown);
    EXPECT_EQ(Number('1'), c.one);
    EXPECT_EQ(Number('2'), c.two);
    EXPECT_EQ(Number('3'), c.three);
    EXPECT_EQ(g_os.indirect_level, kNoIndirectFile);
    EXPECT_FALSE(g_streams.input[3].open);
  }
}

// An exit from inside EI files (EX, ^C^C) leaves through the clean-up,
// which lets go of their text areas and closes their streams.
TEST_F(OsTest, ExitFromAnEiFileReleasesItsArea) {
  WriteFile("inner.kuv", "1U1\x1b\x1b EX\x1b\x1b");
  WriteFile("outer.kuv", "EI" + Path("inner") + "\x1b\x1b");
  SetCleanUpRoutine(ZCleanUp);
  EXPECT_EQ(Run("EI" + Path("outer") + "\x1b"), kExited);
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(Number('1'), 1);
  for (int stream = 3; stream <= kLastIndirectStream; ++stream) {
    EXPECT_EQ(g_os.areas[stream].data, nullptr) << stream;
    EXPECT_FALSE(g_streams.input[stream].open) << stream;
  }
}

TEST_F(OsTest, EiFilesNestFiveDeep) {
  // level1 runs level2 ... each adds its number to Q-register 1.
  for (int i = 1; i <= 6; ++i) {
    const std::string next = "EI" + Path("level" + std::to_string(i + 1)) + "\x1b";
    WriteFile("level" + std::to_string(i) + ".kuv",
              std::to_string(i) + "%1\x1b\x1b" + (i < 6 ? next : "") + "\x1b\x1b" + "100%2\x1b\x1b");
  }
  WriteFile("level6.kuv", "6%1\x1b\x1b");
  // Five levels: level5 stops before opening level6.
  EXPECT_EQ(Run("EI" + Path("level2") + "\x1b"), kSuccess);
  EXPECT_EQ(Number('1'), 2 + 3 + 4 + 5 + 6);
  EXPECT_EQ(Number('2'), 400);  // level6 has no further strings
  ResetEditorState();
  EXPECT_EQ(Run("EI" + Path("level1") + "\x1b 1U3"), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(Number('1'), 1 + 2 + 3 + 4 + 5);  // the sixth never ran
  EXPECT_EQ(Number('2'), 0);                  // every enclosing file stopped
  EXPECT_EQ(Number('3'), 0);
  EXPECT_EQ(g_os.indirect_level, kNoIndirectFile);
  for (int s = 3; s <= 7; ++s) EXPECT_FALSE(g_streams.input[s].open) << s;
}

TEST_F(OsTest, EiEdgeCases) {
  // An empty name does nothing.
  EXPECT_EQ(Run("5EI\x1b="), kSuccess);
  EXPECT_EQ(TakeOutput(), "5\r\n");
  // A missing file fails with the file layer's report.
  EXPECT_EQ(Run("EI" + Path("missing") + "\x1b"), kFailure);
  EXPECT_NE(TakeOutput().find("No such file"), std::string::npos);
  // The library directory is tried for a name not found as given.
  WriteFile("lib.kuv", "7U1\x1b\x1b");
  setenv("KUV$LIBRARY", dir_.c_str(), 1);
  EXPECT_EQ(Run("EIlib\x1b"), kSuccess);
  EXPECT_EQ(Number('1'), 7);
  // A command string far larger than the first area, and a form feed that
  // leaves the page's flag alone.
  std::string big = "I";
  for (int i = 0; i < 600; ++i) big += std::string(99, "abcdefghijklmnopqrstuvwxyz"[i % 26]) + "\n";
  WriteFile("big.kuv", big + "\x1b\x1b" "\f" "1U2\x1b\x1b");
  EXPECT_EQ(Run("HK EI" + Path("big") + "\x1b"), kSuccess);
  EXPECT_EQ(BufferText().size(), 60000u);
  EXPECT_EQ(Number('2'), 1);
  EXPECT_EQ(g_flags.form_feed, 0);
}

TEST_F(OsTest, EiFindsAnEscapePairSplitBetweenTwoReads) {
  // One long line, read in pieces: its ESC pair straddles the first
  // piece's end, and the command string after it must still run.
  std::string line = "1U1";
  line += std::string(kIndirectAreaSize - 1 - line.size(), ' ');
  line += "\x1b\x1b" "2U2\x1b\x1b";
  ASSERT_EQ(line[kIndirectAreaSize - 1], '\x1b');
  WriteFile("split.kuv", line);
  EXPECT_EQ(Run("EI" + Path("split") + "\x1b"), kSuccess);
  EXPECT_EQ(Number('1'), 1);
  EXPECT_EQ(Number('2'), 2);
}

TEST_F(OsTest, EiStopsAtControlC) {
  // The second string reads a key: Ctrl-C, which stops it and the file.
  WriteFile("keys.kuv", "1U1\x1b\x1b^TU2 2U3\x1b\x1b" "4U4\x1b\x1b");
  QueueKeys("\x03");
  EXPECT_EQ(Run("EI" + Path("keys") + "\x1b 5U5"), kFailure);
  EXPECT_EQ(TakeOutput(), "?XAB   Execution aborted\r\n");
  EXPECT_EQ(Number('1'), 1);
  EXPECT_EQ(Number('3'), 0);
  EXPECT_EQ(Number('4'), 0);
  EXPECT_EQ(Number('5'), 0);
  EXPECT_FALSE(g_streams.input[3].open);
}

TEST_F(OsTest, EiAreaThatCannotGrowReportsMemAndUre) {
  WriteFile("big.kuv", "I" + std::string(20000, 'b') + "\n" + std::string(20000, 'c') + "\x1b\x1b");
  // The stream's read block, the area, then the growth.
  ZFailAllocationAfter(3);
  EXPECT_EQ(Run("EI" + Path("big") + "\x1b"), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n?URE   unable to read KUV command file\r\n");
  EXPECT_FALSE(g_streams.input[3].open);
  EXPECT_EQ(g_os.indirect_level, kNoIndirectFile);
}

// The area never grows past its limit (the longest command string, lowered
// here): a string that fills it exactly still runs, one byte more is MEM
// and URE, the file is closed and the editor goes on.
TEST_F(OsTest, EiAreaStopsAtItsLimit) {
  constexpr int32_t kLimit = kIndirectAreaSize + 3000;
  std::string text = "1U1";
  while (text.size() < kLimit - 2)
    text += std::string(std::min<size_t>(99, kLimit - 3 - text.size()), ' ') + "\n";
  text.resize(kLimit - 2, ' ');
  ASSERT_EQ(text.size() + 2, static_cast<size_t>(kLimit));
  WriteFile("fits.kuv", text + "\x1b\x1b");
  WriteFile("over.kuv", text + " \x1b\x1b");
  g_test_sizes.indirect_area_limit = kLimit;
  EXPECT_EQ(Run("EI" + Path("fits") + "\x1b"), kSuccess);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(Number('1'), 1);
  EXPECT_EQ(Run("EI" + Path("over") + "\x1b 2U2"), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n?URE   unable to read KUV command file\r\n");
  EXPECT_EQ(Number('2'), 0);
  EXPECT_FALSE(g_streams.input[3].open);
  EXPECT_EQ(g_os.areas[3].data, nullptr);
  EXPECT_EQ(g_os.indirect_level, kNoIndirectFile);
  EXPECT_EQ(Run("3U3"), kSuccess);
  EXPECT_EQ(Number('3'), 3);
}

TEST_F(OsTest, EnDeliversMatchingRegularFilesInOrder) {
  for (const char* name : {"B.TXT", "a.txt", "c.dat", ".hidden.txt", "nodot"}) WriteFile(name, "x");
  ASSERT_EQ(mkdir(Path("dir.txt").c_str(), 0700), 0);
  // Nothing before a pattern is set.
  EXPECT_EQ(Run(":EN\x1b="), kSuccess);
  EXPECT_EQ(TakeOutput(), "0\r\n");
  EXPECT_EQ(Run("EN\x1b"), kFailure);
  EXPECT_EQ(TakeOutput(), "?FNF   File not found \"\"\r\n");
  // Names come as they are on disk, in sorted order, behind the directory as written.
  EXPECT_EQ(Run("EN" + dir_ + "/*.TxT\x1b :EN\x1b U1 G* I,\x1b EN\x1b G*"), kSuccess);
  EXPECT_EQ(Number('1'), -1);
  EXPECT_EQ(BufferText(), Path("B.TXT") + "," + Path("a.txt"));
  EXPECT_EQ(Run(":EN\x1b= EN\x1b"), kFailure);
  EXPECT_EQ(TakeOutput(), "0\r\n?FNF   File not found \"\"\r\n");
  struct PatternCase {
    std::string pattern;
    std::string names;
  } patterns[] = {
      {"?.txt", "B.TXT a.txt"}, {".*", ".hidden.txt"}, {"*.*", "B.TXT a.txt c.dat nodot"},
      {"*dot", "nodot"},        {"missing/*", ""},
  };
  for (const auto& p : patterns) {
    SCOPED_TRACE(p.pattern);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(Run("HK EN" + p.pattern + "\x1b <:EN\x1b;G* I \x1b>"), kSuccess);
    std::string names = BufferText();
    if (!names.empty()) names.pop_back();
    EXPECT_EQ(names, p.names);
  }
}

TEST_F(OsTest, EnListWithoutMemoryFailsSilently) {
  WriteFile("a.txt", "x");
  ASSERT_EQ(Run("EN" + Path("*") + "\x1b"), kSuccess);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run("EN\x1b"), kFailure);
  EXPECT_EQ(TakeOutput(), "");
  ZFailAllocationAfter(0);
  // Nothing more until a new pattern is set.
  EXPECT_EQ(Run(":EN\x1b="), kSuccess);
  EXPECT_EQ(TakeOutput(), "0\r\n");
  EXPECT_EQ(Run("EN" + Path("*") + "\x1b :EN\x1b="), kSuccess);
  EXPECT_EQ(TakeOutput(), "-1\r\n");
}

TEST(WildcardMatchTest, StarQuestionMarkAndCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"?", "ab", false},
      {"??", "ab", true},
      {"*.*", "noext", true},
      {"x.*", "x", true},
      {"x.*", "xy", false},
      {"", "", true},
      {"a?c", "a.c", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

struct ValueCase {
  const char* commands;
  int status;
  const char* shown;
};

TEST_F(OsTest, FixedValuesStopAndScreen) {
  // clang-format off
  const ValueCase cases[] = {
      {"EJ=", kSuccess, "0\r\n"},
      {"0EJ=", kSuccess, "0\r\n"},
      {"-EJ=", kSuccess, "25856\r\n"},
      {"-1EJ=", kSuccess, "25856\r\n"},
      {"1+EJ=", kSuccess, "1\r\n"},
      {"5EJ", kFailure, "?NYI   Not yet implemented\r\n"},
      {"EO=", kSuccess, "146\r\n"},
      {"1EO", kFailure, "?NYI   Not yet implemented\r\n"},
      // W does nothing and leaves its arguments to the next command.
      {"5W=", kSuccess, "5\r\n"},
      // ^C stops the string silently; written with a caret, ^C^C too.
      {"1=^C 2=", kFailure, "1\r\n"},
      {"1=\x03 2=", kFailure, "1\r\n"},
      {"1=^C^C 2=", kFailure, "1\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    EXPECT_EQ(Run(c.commands), c.status);
    EXPECT_EQ(TakeOutput(), c.shown);
  }
  g_flags.et = static_cast<int16_t>(g_flags.et | 512);
  EXPECT_EQ(Run("W"), kFailure);
  EXPECT_EQ(TakeOutput(), "?NYI   Not yet implemented\r\n");
}

TEST_F(OsTest, ControlCTwiceExits) {
  EXPECT_EQ(Run("1UA \x03\x03 2UA"), kExited);
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(Number('A'), 1);
}

std::time_t g_now;
std::time_t FixedClock() { return g_now; }

std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  struct tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST_F(OsTest, DateAndTimeCodes) {
  ZSetClockSource(FixedClock);
  const struct {
    std::time_t when;
    const char* shown;
  } cases[] = {
      {Local(1995, 3, 15, 13, 45, 31), "48751\r\n24765\r\n"},
      {Local(2026, 12, 31, 23, 59, 59), "64927\r\n43199\r\n"},
      {Local(1980, 1, 1, 0, 0, 1), "40993\r\n0\r\n"},
      // Outside the years the date code can hold: no date, the time still.
      {Local(1979, 12, 31, 0, 0, 2), "0\r\n1\r\n"},
      {Local(2100, 1, 1, 0, 0, 0), "0\r\n0\r\n"},
      {static_cast<std::time_t>(-1), "0\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    g_now = c.when;
    EXPECT_EQ(Run("^B= ^H="), kSuccess);
    EXPECT_EQ(TakeOutput(), c.shown);
  }
}

}  // namespace
