// The keys at the prompt as a terminal sends them: Enter, Backspace, the
// Delete key, UTF-8 characters, and the cursor keys that walk the history
// of command strings, typed on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "process.h"
#include "screen.h"
#include "support/scratch_directory.h"

namespace {

// Enter inside a text puts a line feed alone into the file, and the screen
// goes on at the start of the next line; at the start of a string Enter
// shows the next line.
TEST(KeysTest, EnterStoresALineFeed) {
  ScratchDirectory scratch("keys");
  ASSERT_FALSE(scratch.path().empty());
  const std::string file = scratch.Path("enter.txt");
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(kuv.Answers("EW" + file + "\x1bIone\rtwo\r\x1bJ\x1b\x1b", "J$$\r\r\n*"));
  EXPECT_EQ(kuv.Take(), "*EW" + file + "$Ione\r\r\ntwo\r\r\n$J$$\r\r\n*");
  ASSERT_TRUE(kuv.Answers("\r", "two\r\n*"));
  EXPECT_EQ(kuv.Take(), "\r\r\x1b[Ktwo\r\n*");
  kuv.Type("EX\x1b\x1b");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_EQ(scratch.Read("enter.txt"), "one\ntwo\n");
}

// ^T still reads Enter as a carriage return, its line feed following; a
// carriage return goes into a search string as ^M.
TEST(KeysTest, ControlTReadsEnterAsCarriageReturn) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(kuv.Answers("^T:=^T=\x1b\x1b", "$$\r\r\n"));
  ASSERT_TRUE(kuv.WaitForSignalMode(true));
  kuv.Take();
  ASSERT_TRUE(kuv.Answers("\r", "10\r\r\n*"));
  EXPECT_EQ(kuv.Take(), "\r13\r\n10\r\r\n*");
  ASSERT_TRUE(kuv.Answers("13I\x1b" "J:S^M\x1b=\x1b\x1b", "-1\r\r\n*"));
}

// Backspace and the Delete key rub out; a UTF-8 character goes whole, over
// one column or, for a wide one, two.
TEST(KeysTest, BackspaceAndDeleteRubOut) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  const std::string erase(1, static_cast<char>(kuv.original_mode().c_cc[VERASE]));
  ASSERT_TRUE(kuv.Answers("12\x1b[3~3=\x1b\x1b", "13\r\r\n*"));
  EXPECT_EQ(kuv.Take(), Shown("*12\b \b3=$$\r\n13\r\n*"));
  ASSERT_TRUE(kuv.Answers("Ia\xc3\xa9" + erase + "\xe4\xb8\xad" + erase + "b\x1bHT\x1b\x1b", "ab*"));
  EXPECT_EQ(kuv.Take(), "Ia\xc3\xa9\b \b\xe4\xb8\xad\b\b  \b\b" "b$HT$$\r\r\nab*");
}

// HELP and Enter, or ESC ESC: the quick reference; HELP and a command: its
// entries; each time a new prompt, the pointer where it was.
TEST(KeysTest, HelpAnswersAndPromptsAgain) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(kuv.Answers("Ia\rb\x1bJ\x1b\x1b", "J$$\r\r\n*"));
  kuv.Take();
  for (const std::string end : {"\r", "\x1b\x1b"}) {
    const std::string echo = end == "\r" ? "\r" : "$$";
    ASSERT_TRUE(kuv.Answers("HELP" + end, Shown("the whole reference\r\n*")));
    std::string shown = kuv.Take();
    const std::string start = Shown("HELP" + echo + "\r\nKUV ");
    EXPECT_EQ(shown.substr(0, start.size()), start) << shown;
    EXPECT_NE(shown.find(Shown("EX writes everything out and leaves   ^C^C leaves without writing\r\n")),
              std::string::npos);
    ASSERT_TRUE(kuv.Answers("help ^ea" + end, Shown("one letter\r\n*")));
    EXPECT_EQ(kuv.Take(),
              Shown("help ^ea" + echo + "\r\nMatch constructs: ^EA\r\n  Matches: one letter\r\n*"));
  }
  ASSERT_TRUE(kuv.Answers(".=\x1b\x1b", "0\r\r\n*"));
  EXPECT_EQ(kuv.Quit(), 0);
}

// Mode bits of a path, or -1 when it does not exist.
int ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Up brings back the strings run, newest first, to be edited and run with
// ESC ESC; Down goes forward again; the other cursor keys ring the bell.
// The strings are kept in the state directory, where the next session
// finds them.
TEST(KeysTest, UpAndDownWalkTheStringsRunBefore) {
  PtySession first;
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.WaitFor("*"));
  ASSERT_TRUE(first.Answers("1=\x1b\x1b", "1\r\r\n*"));
  ASSERT_TRUE(first.Answers("2=\x1b\x1b", "2\r\r\n*"));
  first.Take();
  // Home and PageUp do nothing but ring; Up Up is "1=", Down "2=", edited.
  ASSERT_TRUE(first.Answers("\x1b[H\x1b[5~\x1b[A\x1b[A\x1b[B\x7f+5=\x1b\x1b", "7\r\r\n*"));
  const std::string shown = first.Take();
  EXPECT_EQ(shown.substr(0, 2), "\a\a") << shown;
  EXPECT_EQ(first.Quit(), 0);
  const std::string state = first.state_directory().path();
  EXPECT_EQ(first.state_directory().Read("kuv/history"), "1=\n2=\n2+5=\n");
  EXPECT_EQ(ModeOf(state + "/kuv/history"), 0600);
  EXPECT_EQ(ModeOf(state + "/kuv"), 0700);

  PtyOptions same_state;
  same_state.environment = {"XDG_STATE_HOME=" + state};
  PtySession next(same_state);
  ASSERT_TRUE(next.started());
  ASSERT_TRUE(next.WaitFor("*"));
  ASSERT_TRUE(next.Answers("\x1b[A\x1b[A\x1b\x1b", "2\r\r\n*"));
  EXPECT_EQ(next.Quit(), 0);
}

// On the screen, a recalled string takes the place of what was typed after
// the prompt; one that does not fit on the prompt's line (it wraps, or has
// line breaks) is left standing, and the prompt starts again below it.
TEST(KeysTest, RecalledStringsOnTheScreen) {
  PtyOptions narrow;
  narrow.rows = 8;
  narrow.columns = 20;
  PtySession kuv(narrow);
  Screen screen(narrow.rows, narrow.columns);
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  const std::string long_string = "!" + std::string(20, 'x') + "!2=";
  ASSERT_TRUE(kuv.Answers("1=\x1b\x1b", "1\r\r\n*"));
  ASSERT_TRUE(kuv.Answers(long_string + "\x1b\x1b", "2\r\r\n*"));
  screen.Feed(kuv.Take());
  const int row = screen.CursorRow();
  ASSERT_TRUE(kuv.Answers("abc\x1b[A", "!2="));
  screen.Feed(kuv.Take());
  EXPECT_EQ(screen.Row(row), "*!" + std::string(18, 'x')) << screen.Dump();
  EXPECT_EQ(screen.Row(row + 1), "xx!2=") << screen.Dump();
  ASSERT_TRUE(kuv.Answers("\x1b[A", "*1="));
  screen.Feed(kuv.Take());
  EXPECT_EQ(screen.Row(row + 2), "*1=") << screen.Dump();
  EXPECT_EQ(screen.CursorRow(), row + 2);
  ASSERT_TRUE(kuv.Answers("\x7f" "5=\x1b\x1b", "5\r\r\n*"));
  screen.Feed(kuv.Take());
  EXPECT_EQ(screen.Row(screen.CursorRow() - 2), "*15=$$") << screen.Dump();
  EXPECT_EQ(kuv.Quit(), 0);
}

// Without XDG_STATE_HOME the history is in ~/.local/state/kuv; keys from a
// pipe add nothing to it, and a run that reads no string on a terminal
// (a command line refused) makes no state directory.
TEST(KeysTest, HistoryWithoutXdgStateHomeAndFromAPipe) {
  PtyOptions no_state;
  no_state.environment = {"XDG_STATE_HOME"};
  PtySession kuv(no_state);
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(kuv.Answers("3=\x1b\x1b", "3\r\r\n*"));
  EXPECT_EQ(kuv.Quit(), 0);
  EXPECT_EQ(kuv.directory().Read(".local/state/kuv/history"), "3=\n");
  EXPECT_EQ(kuv.state_directory().Listing(), "");

  ScratchDirectory home("home");
  ProgramRun run;
  run.directory = home.path();
  run.environment = {"HOME=" + home.path(), "XDG_STATE_HOME=" + home.Path("state")};
  run.keys = "4=\x1b\x1b";
  const RunResult piped = RunProgram(run);
  EXPECT_EQ(piped.output, "*4=$$\n4\n");
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(home.Read("state/kuv/history"), std::nullopt);

  PtyOptions refused;
  refused.args = {"-x"};
  PtySession unknown(refused);
  ASSERT_TRUE(unknown.started());
  EXPECT_EQ(unknown.WaitForExit(), 2);
  EXPECT_EQ(unknown.state_directory().Listing(), "");
}

}  // namespace
