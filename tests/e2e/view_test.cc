// The live view on a real terminal emulator: the program runs on a
// pseudo-terminal, its output goes into libvterm, and the cases look at
// the cells (characters, reverse video, bold, underline) after scripted
// keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "screen.h"
#include "support/scratch_directory.h"

namespace {

// 12 rows of 60 columns: the window is rows 0-5, the status line row 6,
// the command area rows 7-11.
constexpr int kRows = 12;
constexpr int kColumns = 60;
constexpr int kStatusRow = 6;

// What the shell showed before the editor started; it must come back.
constexpr char kShellLine[] = "$ kuv -view t.txt";

PtyOptions ViewOptions(std::string text, std::vector<std::string> args = {"-view", "t.txt"}) {
  PtyOptions options;
  options.args = std::move(args);
  options.environment = {"TERM=xterm-256color"};
  options.rows = kRows;
  options.columns = kColumns;
  options.files = {{"t.txt", std::move(text)}};
  return options;
}

// A session with the view, its screen kept up to date.
struct ViewSession {
  explicit ViewSession(const PtyOptions& options) : kuv(options), screen(options.rows, options.columns) {
    screen.Feed(std::string("$ ls\r\nt.txt\r\n") + kShellLine + "\r\n");
    started = kuv.WaitForPrompt();
    Read();
  }
  // Types keys and waits for the prompt that follows them; the bytes the
  // program wrote meanwhile are kept in `written`.
  bool Keys(std::string_view keys) {
    kuv.Type(keys);
    const bool prompted = kuv.WaitForPrompt();
    Read();
    return prompted;
  }
  void Read() {
    written = kuv.Take();
    screen.Feed(written);
  }
  PtySession kuv;
  Screen screen;
  bool started = false;
  std::string written;
};

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line" + std::to_string(i) + "\n";
  return text;
}

struct ViewCase {
  const char* name;
  std::string text;               // t.txt
  std::vector<std::string> keys;  // command strings, each followed by its prompt
  std::function<void(const ViewSession&)> check;
  std::vector<std::string> args = {"-view", "t.txt"};
};

// A test's name made of a case's name: its letters and digits.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& test) {
  std::string name;
  for (const char* p = test.param.name; *p != 0; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

// The cell under the pointer is the only reverse one of the window.
void ExpectPointerAt(const Screen& screen, int row, int column) {
  for (int r = 0; r < kStatusRow; ++r) {
    const std::string expected = r == row ? std::string(static_cast<size_t>(column), '.') + "#" : "";
    EXPECT_EQ(screen.ReverseMap(r), expected) << "row " << r << "\n" << screen.Dump();
  }
}

// clang-format off
const ViewCase kCases[] = {
    {"the first page at start, the pointer at its start", "one\ntwo\nthree\n", {},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "one");
       EXPECT_EQ(s.screen.Row(2), "three");
       EXPECT_EQ(s.screen.Row(3), "[end]");
       EXPECT_TRUE(s.screen.Bold(3, 0));
       ExpectPointerAt(s.screen, 0, 0);
       EXPECT_EQ(s.screen.Row(kStatusRow), " t.txt  page 1  line 1  .=0  Z=14");
       EXPECT_EQ(s.screen.ReverseMap(kStatusRow), std::string(kColumns, '#'));
       EXPECT_EQ(s.screen.CursorRow(), kRows - 1);  // the cursor stays in the command area
     }},
    {"a move within the window moves only the reverse cell", Lines(1, 30), {"2L2C$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "line1");
       ExpectPointerAt(s.screen, 2, 2);
       EXPECT_NE(s.screen.Row(kStatusRow).find("line 3  .=14"), std::string::npos) << s.screen.Dump();
     }},
    {"the window scrolls with the pointer, context kept below it", Lines(1, 30), {"6L$$"},
     [](const ViewSession& s) {
       // 6 rows, one kept below the pointer's: line7 is on row 4.
       EXPECT_EQ(s.screen.Row(4), "line7");
       EXPECT_EQ(s.screen.Row(0), "line3");
       ExpectPointerAt(s.screen, 4, 0);
     }},
    {"a far jump puts the pointer's line in the middle", Lines(1, 30), {"20L$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(3), "line21");
       ExpectPointerAt(s.screen, 3, 0);
     }},
    {"the end of the text and back", Lines(1, 30), {"ZJ$$", "J$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "line1");
       ExpectPointerAt(s.screen, 0, 0);
     }},
    {"at the end the pointer is on the end row", Lines(1, 30), {"ZJ$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(2), "line30");
       EXPECT_EQ(s.screen.Row(3), " [end]");
       ExpectPointerAt(s.screen, 3, 0);
       EXPECT_NE(s.screen.Row(kStatusRow).find("line 31"), std::string::npos);
     }},
    {"an insertion repaints its line and the status line only", "one\ntwo\nthree\n", {"Ixy$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "xyone");
       ExpectPointerAt(s.screen, 0, 2);
       EXPECT_NE(s.screen.Row(kStatusRow).find("(changed)"), std::string::npos);
       EXPECT_EQ(s.written.find("two"), std::string::npos) << s.written;
       EXPECT_EQ(s.written.find("three"), std::string::npos) << s.written;
     }},
    {"a string that changes nothing on the screen sends only its echo and the prompt",
     "one\ntwo\n", {"0L$$"},
     [](const ViewSession& s) { EXPECT_EQ(s.written, "0L$$\r\r\n*"); }},  // the terminal's own CR added
    {"the status line names output and input when they differ", "one\n", {},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(kStatusRow).substr(0, 23), " out.txt <- t.txt  page") << s.screen.Dump();
     },
     {"-view", "out.txt=t.txt"}},
    {"a name of wide characters is cut to the status line's width", "one\n", {},
     [](const ViewSession& s) {
       std::string shown = " ";
       for (int i = 0; i < 29; ++i) shown += "\xe5\x90\x8d";
       EXPECT_EQ(s.screen.Row(kStatusRow), shown) << s.screen.Dump();
       EXPECT_EQ(s.screen.Row(kStatusRow + 1), "") << s.screen.Dump();
     },
     {"-view", [] {
        std::string name;
        for (int i = 0; i < 40; ++i) name += "\xe5\x90\x8d";
        return name + "=t.txt";
      }()}},
    {"the next page: its number, the text back to unchanged", "one\x0ctwo\n", {"Ix$$", "P$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "two");
       EXPECT_EQ(s.screen.Row(kStatusRow), " t.txt  page 2  line 1  .=0  Z=4") << s.screen.Dump();
     }},
    {"a file read into a register leaves the line numbers alone", "one\ntwo\n", {"EQat.txt$$", "ZJ$$"},
     [](const ViewSession& s) {
       EXPECT_NE(s.screen.Row(kStatusRow).find("line 3  .=8  Z=8"), std::string::npos) << s.screen.Dump();
     }},
    {"a failed string shows its error code", "one\n", {"Sxyz$$"},
     [](const ViewSession& s) {
       EXPECT_NE(s.screen.Row(kStatusRow).find("?SRH"), std::string::npos) << s.screen.Dump();
     }},
    {"type-out scrolls the command area and leaves the window alone", Lines(1, 30), {"HT$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "line1");
       EXPECT_EQ(s.screen.Row(5), "line6");
       EXPECT_EQ(s.screen.Row(kStatusRow).substr(0, 7), " t.txt ");
       EXPECT_EQ(s.screen.Row(kRows - 2), "line30");
       EXPECT_EQ(s.screen.Row(kRows - 1), "*");
     }},
    {"output that ends inside a line: the prompt starts a line of its own", "one\n", {"@^A/hi/$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(kRows - 2), "hi");
       EXPECT_EQ(s.screen.Row(kRows - 1), "*");
       EXPECT_EQ(s.screen.Row(0), "one");
     }},
    {"tabs, control characters and a form feed in the text", "a\tb\x01" "c\x1b\nx\x0cy\n", {},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "a       b^Ac^[");
       EXPECT_EQ(s.screen.Row(1), "x^L");
       EXPECT_TRUE(s.screen.Bold(1, 1));
       EXPECT_EQ(s.screen.Row(2), "y");
     },
     {"-view", "-nopage", "t.txt"}},
    {"a page that ended at a form feed says so", "one\x0ctwo\n", {},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "one");
       EXPECT_EQ(s.screen.Row(1), "[end of page]");
     }},
    {"a CR LF line end shows as the end of the line", "one\r\ntwo\r\n", {"3C$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "one");
       ExpectPointerAt(s.screen, 0, 3);
     }},
    {"wide characters take two cells", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e!\n", {"3C$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e!");
       ExpectPointerAt(s.screen, 0, 2);
     }},
    {"an invalid byte is shown visibly", "a\xc3" "b\n", {"2C$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "a<C3>b");
       EXPECT_TRUE(s.screen.Underline(0, 1));
       EXPECT_TRUE(s.screen.Underline(0, 4));
       EXPECT_FALSE(s.screen.Underline(0, 0));
       ExpectPointerAt(s.screen, 0, 5);
     }},
    {"a long line is cut with a marker", std::string(70, 'a') + "END\nshort\n", {},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), std::string(kColumns - 1, 'a') + ">");
       EXPECT_TRUE(s.screen.Bold(0, kColumns - 1));
     }},
    {"the window scrolls sideways to keep the pointer visible",
     std::string(70, 'a') + "END\nshort\n", {"71C$$"},
     [](const ViewSession& s) {
       const std::string row = s.screen.Row(0);
       EXPECT_EQ(row.substr(0, 1), "<") << row;
       EXPECT_TRUE(s.screen.Bold(0, 0));
       EXPECT_EQ(row.substr(row.size() - 3), "END") << row;
       const int column = static_cast<int>(row.size()) - 2;  // on the N
       ExpectPointerAt(s.screen, 0, column);
       EXPECT_EQ(s.screen.Row(1), "<");
     }},
    {"a line cut on both sides has both markers", std::string(70, 'a') + std::string(70, 'b') + "\n",
     {"71C$$"},
     [](const ViewSession& s) {
       const std::string row = s.screen.Row(0);
       ASSERT_EQ(row.size(), static_cast<size_t>(kColumns)) << row;
       EXPECT_EQ(row.front(), '<');
       EXPECT_EQ(row.back(), '>');
       EXPECT_TRUE(s.screen.Bold(0, 0));
       EXPECT_TRUE(s.screen.Bold(0, kColumns - 1));
       // The pointer, on the second b, is in the middle.
       const int column = static_cast<int>(row.find('b')) + 1;
       EXPECT_EQ(column, kColumns / 2);
       ExpectPointerAt(s.screen, 0, column);
     }},
    {"the immediate line feed and backspace move the window, typing no line", Lines(1, 30),
     {"\n", "\n", "\n", "\x1b[3~"},  // Ctrl-J three times, then the Delete key
     [](const ViewSession& s) {
       ExpectPointerAt(s.screen, 2, 0);
       EXPECT_EQ(s.written.find("line3"), std::string::npos) << s.written;
       EXPECT_EQ(s.screen.Row(kRows - 1), "*");
     }},
    {"the view off again: the shell's screen and the prompt", "one\n", {"256,0ET$$"},
     [](const ViewSession& s) {
       EXPECT_FALSE(s.screen.AlternateScreen());
       EXPECT_EQ(s.screen.Row(2), kShellLine) << s.screen.Dump();
     }},
    {"EV gives the command area its rows; nothing is typed before the prompt", Lines(1, 30),
     {"3*256EV$$"},
     [](const ViewSession& s) {
       // 12 rows: 8 for the window, the status line on row 8, 3 below.
       EXPECT_EQ(s.screen.Row(7), "line8");
       EXPECT_EQ(s.screen.Row(8).substr(0, 7), " t.txt ");
       EXPECT_EQ(s.screen.Row(kRows - 1), "*");
       EXPECT_EQ(s.screen.Row(kRows - 2), "");
     }},
    {"EV asking for more rows than the screen has: the window keeps one, and output stays",
     Lines(1, 30), {"20*256EV$$", "0L$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.screen.Row(0), "line1");
       EXPECT_EQ(s.screen.Row(1).substr(0, 7), " t.txt ");
       EXPECT_EQ(s.screen.Row(kRows - 2), "*0L$$") << s.screen.Dump();
       EXPECT_EQ(s.written, "0L$$\r\r\n*");
     }},
    {"ES types nothing after a search", Lines(1, 30), {"-1ES Sline9$$"},
     [](const ViewSession& s) {
       EXPECT_EQ(s.written.find("line9\r\n"), std::string::npos) << s.written;
       EXPECT_EQ(s.screen.Row(4), "line9");
     }},
};
// clang-format on

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class ViewCaseTest : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewCaseTest, Screen) {
  const ViewCase& c = GetParam();
  ViewSession s(ViewOptions(c.text, c.args));
  ASSERT_TRUE(s.started) << s.screen.Dump();
  ASSERT_TRUE(s.screen.AlternateScreen());
  for (const std::string& keys : c.keys) {
    std::string typed = keys;
    for (char& k : typed) {
      if (k == '$') k = '\x1b';
    }
    ASSERT_TRUE(s.Keys(typed)) << keys << "\n" << s.screen.Dump();
  }
  c.check(s);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewCaseTest, testing::ValuesIn(kCases), CaseName<ViewCase>);

// Every way out gives the shell's screen back: the alternate screen is
// left, the scroll region and attributes reset.
struct WayOut {
  const char* name;
  std::string keys;  // typed at the prompt; empty: the signal below
  int signal_number;
  int status;
  std::string shown;  // a line the shell's screen shows afterwards (the editor's last words)
};

// clang-format off
const WayOut kWaysOut[] = {
    {"EX", "EX\x1b\x1b", 0, 0, "*EX$$"},
    {"two Ctrl-C", "\x03\x03", 0, 0, "*^C"},
    {"^C^C", "\x03\x03\x1b\x1b", 0, 0, ""},
    {"EG with a program", "EGecho from-the-shell\x1b\x1b", 0, 0, "from-the-shell"},
    {"an error with the 128 bit of ET", "0,128ET Sabsent\x1b\x1b", 0, 1,
     "?SRH   Search failure \"absent\""},
    {"a hangup", "", SIGHUP, 1, ""},
    {"SIGTERM", "", SIGTERM, 1, ""},
};
// clang-format on

class ViewExitTest : public testing::TestWithParam<WayOut> {};

TEST_P(ViewExitTest, GivesTheScreenBack) {
  const WayOut& way = GetParam();
  ViewSession s(ViewOptions("one\ntwo\n"));
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(s.screen.AlternateScreen());
  if (way.signal_number != 0) {
    s.kuv.Signal(way.signal_number);
  } else {
    s.kuv.Type(way.keys);
  }
  EXPECT_EQ(s.kuv.WaitForExit(), way.status);
  s.Read();
  EXPECT_FALSE(s.screen.AlternateScreen());
  // The shell's screen is back as it was, the editor's last words under it.
  EXPECT_EQ(s.screen.Row(0), "$ ls") << s.screen.Dump();
  EXPECT_EQ(s.screen.Row(2), kShellLine) << s.screen.Dump();
  // Output after the exit lands on whole rows, not inside a scroll region.
  s.screen.Feed("\r\nafter\r\n");
  EXPECT_NE(s.screen.Dump().find("|after\n"), std::string::npos) << s.screen.Dump();
  if (!way.shown.empty()) {
    EXPECT_NE(s.screen.Dump().find("|" + way.shown), std::string::npos) << s.screen.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ViewExitTest, testing::ValuesIn(kWaysOut), CaseName<WayOut>);

// Where the view cannot run, asking for it gives one "%" line and changes
// nothing else: ET still reads without the bit, and the script goes on.
TEST(ViewRefusal, KeysOnAPipe) {
  const RunResult r = RunWithPipe("0,256ET ET&256=\x1b\x1b");
  EXPECT_EQ(r.output, "*0,256ET ET&256=$$\n%The view needs keys and output on a terminal\n0\n");
  EXPECT_EQ(r.exit_status, 0);
}

// The option, shortened as the others may be, on a pipe: the one line,
// then the file opened and the keys run as without it.
TEST(ViewRefusal, TheOptionShortenedOnAPipe) {
  ScratchDirectory dir("view");
  ASSERT_FALSE(dir.path().empty());
  dir.Write("t.txt", "one\n");
  const RunResult r = RunWithPipe("ET&256=HT\x1b\x1b", {"-vi", "t.txt"}, dir.path());
  EXPECT_EQ(r.output, "%The view needs keys and output on a terminal\n*ET&256=HT$$\n0\none\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST(ViewRefusal, TerminalsThatCannotPositionTheCursor) {
  for (const char* term : {"TERM=dumb", "TERM=unknown-terminal", "TERM="}) {
    PtyOptions options = ViewOptions("one\n");
    options.environment = {term};
    ViewSession s(options);
    ASSERT_TRUE(s.started) << term;
    EXPECT_FALSE(s.screen.AlternateScreen()) << term;
    EXPECT_NE(s.screen.Dump().find("|%The view needs a terminal that can position the cursor\n"),
              std::string::npos)
        << term << "\n"
        << s.screen.Dump();
    ASSERT_TRUE(s.Keys("ET&256=\x1b\x1b"));
    EXPECT_NE(s.written.find("\n0\r"), std::string::npos) << s.written;
  }
}

// A stop gives the shell's screen back; fg draws the view whole again, with
// the string being typed at the bottom.
TEST(ViewSuspend, StopAndContinue) {
  PtyOptions options = ViewOptions(Lines(1, 30));
  options.job_control = true;
  ViewSession s(options);
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(s.Keys("3L\x1b\x1b"));
  s.kuv.Type("2C\x1a");
  ASSERT_TRUE(s.kuv.WaitForStop());
  s.kuv.Drain(50);
  s.Read();
  EXPECT_FALSE(s.screen.AlternateScreen());
  EXPECT_EQ(s.screen.Row(2), kShellLine) << s.screen.Dump();
  s.kuv.Continue();
  ASSERT_TRUE(s.kuv.WaitFor("*2C"));
  s.kuv.Drain(100);
  s.Read();
  EXPECT_TRUE(s.screen.AlternateScreen());
  EXPECT_EQ(s.screen.Row(0), "line1");
  ExpectPointerAt(s.screen, 3, 0);
  EXPECT_EQ(s.screen.Row(kRows - 1), "*2C");
  ASSERT_TRUE(s.Keys("\x1b\x1b"));
  ExpectPointerAt(s.screen, 3, 2);
}

// A key typed in the command area writes its echo and nothing of the
// window; the string's end brings the window up to date.
TEST(ViewKeys, AKeyWritesOnlyItsEcho) {
  ViewSession s(ViewOptions(Lines(1, 30)));
  ASSERT_TRUE(s.started);
  for (const std::string key : {"5", "L", "\x1b"}) {
    s.kuv.Type(key);
    const std::string echo = key == "\x1b" ? "$" : key;
    ASSERT_TRUE(s.kuv.WaitFor(echo)) << key;
    s.kuv.Drain(50);
    s.Read();
    EXPECT_EQ(s.written, echo) << key;
  }
  ASSERT_TRUE(s.Keys("\x1b"));
  ExpectPointerAt(s.screen, 4, 0);
}

// KUV$INIT turns the view on for every session.
TEST(ViewStart, FromTheInitialisationCommands) {
  PtyOptions options = ViewOptions("one\n", {"t.txt"});
  options.environment.push_back("KUV$INIT=0,256ET");
  ViewSession s(options);
  ASSERT_TRUE(s.started);
  EXPECT_TRUE(s.screen.AlternateScreen());
  EXPECT_EQ(s.screen.Row(0), "one");
  EXPECT_TRUE(s.screen.Reverse(0, 0));
}

// A resized terminal is laid out again and drawn whole, while a key is
// awaited, with the line being typed shown again.
TEST(ViewResize, WhileAKeyIsAwaited) {
  ViewSession s(ViewOptions(Lines(1, 30)));
  ASSERT_TRUE(s.started);
  s.kuv.Type("5L");
  ASSERT_TRUE(s.kuv.WaitFor("5L"));
  s.Read();
  s.screen.Resize(16, 70);
  s.kuv.Resize(16, 70);
  ASSERT_TRUE(s.kuv.WaitFor("*5L"));
  s.kuv.Drain(100);
  s.Read();
  // 16 rows: 10 for the window, the status line on row 10.
  EXPECT_EQ(s.screen.Row(0), "line1");
  EXPECT_EQ(s.screen.Row(9), "line10");
  EXPECT_EQ(s.screen.Row(10).substr(0, 7), " t.txt ");
  EXPECT_EQ(s.screen.Row(15), "*5L");
  ASSERT_TRUE(s.Keys("\x1b\x1b"));
  EXPECT_TRUE(s.screen.Reverse(5, 0)) << s.screen.Dump();
  EXPECT_EQ(s.screen.Row(5), "line6");
}

}  // namespace
