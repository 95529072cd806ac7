// The real program: keys on a pipe or typed on a pseudo-terminal, the exact
// transcript and the exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "support/scratch_directory.h"
#include "support/visible_keys.h"

namespace {

struct PipeCase {
  const char* name;
  std::vector<std::string> args;
  std::string keys;
  std::string transcript;  // standard output, from the first prompt to the last byte
  int status;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

// The end of the keys ends the program as if the user left, with status 1
// once an error was reported (a failed script); the clean-up ends the
// terminal line, so each transcript closes with "\n".
// clang-format off
const PipeCase kPipeCases[] = {
    {"NoKeys", {}, "", "", 0},
    // The command-line macro's own use of the buffer is nothing to undo.
    {"UndoAndRedo", {}, Keys("Iabc``Ixyz`FU``-FU HT``2FU:FU=``FU``"),
     "*Iabc$$\n*Ixyz$FU$$\n*-FU HT$$\nabcxyz*2FU:FU=$$\n0\n*FU$$\n"
     "?NTU   Nothing to undo\n",
     1},
    {"ExpressionValue", {}, Keys("1+2=``"), "*1+2=$$\n3\n", 0},
    {"TwoStrings", {}, Keys("7=``-7=``"), "*7=$$\n7\n*-7=$$\n-7\n", 0},
    {"TypedTextKeepsItsBytes", {}, Keys("@I/a\rb/ HT``"), "*@I/a\r\nb/ HT$$\na\r\nb\n", 0},
    {"InsertAndType", {}, Keys("Ione\ntwo``0LT``"), "*Ione\ntwo$$\n*0LT$$\ntwo\n",
     0},
    {"FailedCommandThenPrompt",
     {},
     Keys("~G``1=``"),
     "*\a^G$$\n?ILL   Illegal command \"<^G>\"\n*1=$$\n1\n",
     1},
    {"QuestionMarkShowsFailedCommand",
     {},
     Keys("1=E1``?"),
     "*1=E1$$\n1\n?IEC   Illegal character \"1\" after E\n*?1=E?\n",
     1},
    {"BellBellErasesAll", {}, Keys("12~G~G3=``"), "*12\a^G\a^G\n*3=$$\n3\n", 0},
    {"StarSavesPreviousString",
     {},
     Keys("1UA``*B``GBHT``"),
     "*1UA$$\n**B\n*$$\n*GBHT$$\n1UA$$\n",
     0},
    {"ImmediateLineFeed", {}, Keys("Ione\ntwo\n``J``\n"),
     "*Ione\ntwo\n$$\n*J$$\n*\r\x1b[Ktwo\n", 0},
    {"HelpOnAnUnknownTopic", {}, "HELP xy\r",
     "*HELP xy\r\nNo help on \"XY\": HELP INDEX lists the commands\n", 0},
    // The command line reaches the command-line macro, a quoted argument whole.
    {"CommandLineReachesTheMacro", {"-nocreate", "my file"}, "",
     "?Can't find file \"my file\"?\n", 1},
    {"TwoControlC", {}, Keys("1~C~C"), "*1^C\n*^C\n", 0},
    {"ThreeControlZ", {}, Keys("~Z~Z~Z"), "*^Z^Z^Z\n", 0},
    {"CommandBufferOverflow",
     {},
     std::string(20000, ' '),
     "*" + std::string(20000, ' ') + "command buffer overflow\n",
     1},
    // Only a reported error fails the run: a colon form's value and a
    // silent ^C do not, and an explicit exit keeps its own status.
    {"ColonFormFailureIsNoError", {}, Keys(":Szzz`=``"), "*:Szzz$=$$\n0\n", 0},
    {"SilentStopIsNoError", {}, Keys("^C1=``"), "*^C1=$$\n", 0},
    // Keys that end inside a command string lose it: it is not run, the
    // user is told and the run fails. Blanks and line ends are no string.
    {"UnfinishedStringIsToldNotRun", {}, Keys("1=``2="),
     "*1=$$\n1\n*2=\n?The keys ended inside a command string; it was not run\n", 1},
    {"UnfinishedAfterOneEscape", {}, Keys("1=`"),
     "*1=$\n?The keys ended inside a command string; it was not run\n", 1},
    {"BlankRestIsNoString", {}, Keys("1=`` \t\r"), "*1=$$\n1\n* \t\r\n", 0},
    {"ExitAfterAnErrorKeepsItsStatus", {}, Keys("Szzz``EX``"),
     "*Szzz$$\n?SRH   Search failure \"zzz\"\n*EX$$\n", 0},
    // n^C^C leaves with status n, modulo 256 as the shell takes it.
    {"ControlCControlCWithAStatus", {}, Keys("3^UA 3:^UA 258MA``"), "*3^UA 3:^UA 258MA$$\n", 2},
    {"ControlCControlCAfterAnErrorKeepsItsStatus", {}, Keys("Szzz``3^UA 3:^UA MA``"),
     "*Szzz$$\n?SRH   Search failure \"zzz\"\n*3^UA 3:^UA MA$$\n", 0},
    {"FailureWithEt128Exits", {}, Keys("0,128ET``~G``"),
     "*0,128ET$$\n*\a^G$$\n?ILL   Illegal command \"<^G>\"\n", 1},
};
// clang-format on

class PipeTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipeTest, Transcript) {
  const PipeCase& c = GetParam();
  const RunResult r = RunWithPipe(c.keys, c.args);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.output, c.transcript);
  EXPECT_EQ(r.exit_status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Keys, PipeTest, ::testing::ValuesIn(kPipeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A script run from a shell at a terminal, its output taken by the shell:
// the terminal is raw, but what reaches the pipe has LF line ends, and the
// exit adds no line of its own.
TEST(LineEndTest, OutputToAPipeFromATerminalEndsLinesInLf) {
  ScratchDirectory dir("lf");
  ASSERT_FALSE(dir.path().empty());
  dir.Write("count.kuv", "Z= 13^T10^T EX");
  const RunResult r = RunOnTerminalWithOutputToPipe({"@", "count.kuv", "abc"}, dir.path());
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "3\n\r\n");  // the CR LF the script typed itself stays
}

struct ExitFileCase {
  const char* name;
  const char* file;  // the file the keys write
  bool existed;      // it held "old\n" before
  std::string keys;
  std::optional<std::string> text_after;  // its text afterwards; nothing: it does not exist
  int status;
};

void PrintTo(const ExitFileCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ExitFileCase kExitFileCases[] = {
    {"ControlCTwiceDeletesNewOutput", "new.txt", false, "EWnew.txt\x1b\x1bIhello\x1b\x1b\x03\x03",
     std::nullopt, 0},
    {"ControlCTwiceKeepsOldFile", "keep.txt", true, "EWkeep.txt\x1b\x1bIhello\x1b\x1b\x03\x03",
     "old\n", 0},
    {"ThreeControlZKeepsOldFile", "keep.txt", true,
     "EWkeep.txt\x1b\x1bIhello\x1b\x1b\x1a\x1a\x1a", "old\n", 0},
    {"EndOfKeysKeepsOldFile", "keep.txt", true, "EWkeep.txt\x1b\x1bIhello\x1b\x1b", "old\n", 0},
    {"OverflowKeepsOldFile", "keep.txt", true,
     "EWkeep.txt\x1b\x1bIhello\x1b\x1b" + std::string(20000, ' '), "old\n", 1},
    {"ExitCommandPutsFileInPlace", "new.txt", false, "EWnew.txt\x1b\x1bIhello\x1b\x1b" "EX\x1b\x1b",
     "hello", 0},
};
// clang-format on

class ExitFileTest : public ::testing::TestWithParam<ExitFileCase> {};

// Every way out closes the files: an output not finished by a command is
// deleted, so a file of its name stays as it was.
TEST_P(ExitFileTest, OutputFilesAfterExit) {
  const ExitFileCase& c = GetParam();
  ScratchDirectory dir("e2e");
  ASSERT_FALSE(dir.path().empty());
  if (c.existed) dir.Write(c.file, "old\n");
  const RunResult r = RunWithPipe(c.keys, {}, dir.path());
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, c.status);
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(r.output.back(), '\n');  // the line is ended
  EXPECT_EQ(dir.Read(c.file), c.text_after);
  EXPECT_EQ(dir.FileCount(), c.text_after ? 1u : 0u);  // no temporary file is left
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitFileTest, ::testing::ValuesIn(kExitFileCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The terminal turns each line feed the program writes into CR LF.
std::string AsTerminalShows(std::string text) {
  std::string shown;
  for (char ch : text) {
    if (ch == '\n') shown += '\r';
    shown += ch;
  }
  return shown;
}

// Started by a shell without job control (SIGTSTP ignored), three ^Z still
// leave the editor.
TEST(PtyTest, RawModeEchoIsTheEditorsOwn) {
  PtyOptions no_job_control;
  no_job_control.stop_ignored = true;
  PtySession kuv(no_job_control);
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  const struct termios running = kuv.Mode();
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(running.c_lflag & ISIG, 0u);  // at the prompt Ctrl-C is a key
  // One key is shown once, by the editor, and at once (no line buffering).
  kuv.Type("7");
  ASSERT_TRUE(kuv.WaitFor("*7"));
  kuv.Drain(200);
  EXPECT_EQ(kuv.Take(), "*7");
  // The terminal's erase key rubs out; ESC shows as "$".
  kuv.Type(std::string(1, static_cast<char>(running.c_cc[VERASE])) + "1=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor(AsTerminalShows("\b \b1=$$\r\n1\r\n*")));
  kuv.Type("\x1a\x1a\x1a");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_NE(kuv.Take().find(AsTerminalShows("^Z^Z^Z\r\n")), std::string::npos);
}

TEST(PtyTest, TwoControlCEndTheProgramAndRestoreTheTerminal) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("12\x03");
  ASSERT_TRUE(kuv.WaitFor(AsTerminalShows("*12^C\n\r*")));
  kuv.Type("\x03");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_EQ(kuv.Take(), AsTerminalShows("*12^C\n\r*^C\r\n"));
  const struct termios after = kuv.Mode();
  const struct termios& before = kuv.original_mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

// Enter keeps the file's line ends: once the first line of a file read
// ends in CR LF, the lines typed end in CR LF too; in another file in a
// line feed.
TEST(PtyTest, EnterTypesTheLineEndsOfTheFile) {
  for (const std::string end : {"\r\n", "\n"}) {
    PtySession kuv;
    ASSERT_TRUE(kuv.started());
    kuv.directory().Write("f.txt", "one" + end + "two" + end);
    ASSERT_TRUE(kuv.WaitFor("*"));
    kuv.Type("EBf.txt\x1bY\x1b\x1b");
    ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*"));
    kuv.Type("ZJ Ithree\rfour\r\x1b EX\x1b\x1b");
    EXPECT_EQ(kuv.WaitForExit(), 0);
    EXPECT_EQ(kuv.directory().Read("f.txt"), "one" + end + "two" + end + "three" + end + "four" + end);
  }
}

// Commands count bytes: a D on the first byte of "é" leaves its second,
// which a terminal shows as "<A9>", and DEL shows as "^?"; on a pipe the
// same text goes out as it is (DEL, as every type-out, as nothing).
TEST(PtyTest, TypedTextShowsBytesThatAreNoCharacter) {
  const std::string keys = "@I/caf\xc3\xa9!/ 127I\x1b 3J D HT\x1b\x1b";
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type(keys);
  ASSERT_TRUE(kuv.WaitFor("^?*"));
  const std::string shown = kuv.Take();
  EXPECT_NE(shown.find("$$\r\r\ncaf<A9>!^?*"), std::string::npos) << shown;
  const RunResult piped = RunWithPipe(keys);
  EXPECT_EQ(piped.output, "*@I/caf\xc3\xa9!/ 127I$ 3J D HT$$\ncaf\xa9!\n");
}

// A terminal without an erase key: NUL (Ctrl-Space) is an ordinary key,
// not a backspace, and the DEL the Backspace key sends still rubs out.
TEST(PtyTest, NoEraseKeyLeavesNulAlone) {
  PtySession kuv([](struct termios& mode) { mode.c_cc[VERASE] = _POSIX_VDISABLE; });
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type(std::string(1, '\0'));
  kuv.Type("\x7f" "1=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("1\r\r\n*"));
  EXPECT_EQ(kuv.Take(), std::string("*\0\b \b\b \b1=$$\r\r\n1\r\r\n*", 20));
}

// On a terminal found without line-feed translation the text typed out
// still starts each line at its first column.
TEST(PtyTest, TypedOutLinesDoNotStaircase) {
  PtySession kuv([](struct termios& mode) { mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR); });
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("@I/a\nb/ HT\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("b*"));
  EXPECT_EQ(kuv.Take(), "*@I/a\r\nb/ HT$$\r\r\na\r\nb*");
  kuv.Type("\x03\x03");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_EQ(kuv.Mode().c_oflag, kuv.original_mode().c_oflag);
}

// While commands run Ctrl-C is the interrupt: a ^T waiting for a key fails
// with XAB, and the next string runs as usual.
TEST(PtyTest, ControlCDuringExecutionAborts) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("\x14\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor(AsTerminalShows("^T$$\r\n")));
  ASSERT_TRUE(kuv.WaitForSignalMode(true));
  kuv.Take();
  kuv.Type("\x03");
  ASSERT_TRUE(kuv.WaitFor(AsTerminalShows("?XAB   Execution aborted\r\n*")));
  kuv.Type("5=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor(AsTerminalShows("5=$$\r\n5\r\n*")));
  EXPECT_EQ(kuv.Take(), AsTerminalShows("?XAB   Execution aborted\r\n*5=$$\r\n5\r\n*"));
}

// An endless iteration stops at Ctrl-C with XAB, even inside a macro, and
// the editor prompts again.
TEST(PtyTest, ControlCStopsAnEndlessIteration) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  for (const char* keys : {"<>\x1b\x1b", "@^UA/<>/MA\x1b\x1b"}) {
    kuv.Type(keys);
    ASSERT_TRUE(kuv.WaitFor("$$\r\r\n"));
    ASSERT_TRUE(kuv.WaitForSignalMode(true));
    kuv.Take();
    kuv.Type("\x03");
    ASSERT_TRUE(kuv.WaitFor("*")) << keys;
    EXPECT_EQ(kuv.Take(), AsTerminalShows("?XAB   Execution aborted\r\n*")) << keys;
  }
  kuv.Type("5=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor(AsTerminalShows("5=$$\r\n5\r\n*")));
}

// Starts an endless iteration and, once it runs with Ctrl-C live, sends
// the signal (0: types Ctrl-C); what was shown up to then is taken.
bool InterruptEndlessIteration(PtySession& kuv, int signal_number) {
  kuv.Type("<>\x1b\x1b");
  if (!kuv.WaitFor("<>$$\r\r\n") || !kuv.WaitForSignalMode(true)) return false;
  kuv.Take();
  if (signal_number == 0) {
    kuv.Type("\x03");
  } else {
    kuv.Signal(signal_number);
  }
  return true;
}

// A signal that asks for the exit ends the program at once even while an
// endless iteration runs: the running string is not reported as aborted
// and no new prompt comes first, however the signal falls between two
// commands (so several rounds). The terminal mode is restored.
TEST(PtyTest, ExitSignalsDuringExecutionEndTheProgramAtOnce) {
  struct ExitSignalCase {
    const char* name;
    const char* setup;  // a command string run before the iteration
    int signal_number;  // 0: Ctrl-C is typed instead
    int status;
  };
  // clang-format off
  const ExitSignalCase cases[] = {
      {"ControlCWithEt128", "0,128ET\x1b\x1b", 0, 0},
      {"Sigterm", "", SIGTERM, 1},
      {"Sighup", "", SIGHUP, 1},
  };
  // clang-format on
  for (const ExitSignalCase& c : cases) {
    for (int round = 0; round < 6; ++round) {
      PtySession kuv;
      ASSERT_TRUE(kuv.started());
      ASSERT_TRUE(kuv.WaitFor("*"));
      if (*c.setup != '\0') {
        kuv.Type(c.setup);
        ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*")) << c.name;
      }
      ASSERT_TRUE(InterruptEndlessIteration(kuv, c.signal_number)) << c.name;
      EXPECT_EQ(kuv.WaitForExit(), c.status) << c.name << " round " << round;
      EXPECT_EQ(kuv.Take(), "\r\r\n") << c.name << " round " << round;
      EXPECT_EQ(kuv.Mode().c_lflag, kuv.original_mode().c_lflag) << c.name;
    }
  }
}

// On a terminal too, a hangup or SIGTERM while commands run saves the
// edits beside the file and names it; the file itself stays. So does a
// Ctrl-C exit the user asked for (ET 128), with status 0.
TEST(PtyTest, ExitSignalsSaveTheEditsBesideTheFile) {
  struct Case {
    const char* name;
    int signal_number;  // 0: Ctrl-C with the 128 bit of ET
    int status;
    bool saved;
  };
  for (const Case& c : {Case{"Sighup", SIGHUP, 1, true}, Case{"Sigterm", SIGTERM, 1, true},
                        Case{"ControlCWithEt128", 0, 0, true}}) {
    ScratchDirectory dir("e2e");
    ASSERT_FALSE(dir.path().empty());
    dir.Write("f.txt", "old\n");
    PtySession kuv;
    ASSERT_TRUE(kuv.started());
    ASSERT_TRUE(kuv.WaitFor("*"));
    kuv.Type("EB" + dir.path() + "/f.txt\x1bY0,128ETInew \x1b\x1b");
    ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*")) << c.name;
    ASSERT_TRUE(InterruptEndlessIteration(kuv, c.signal_number)) << c.name;
    EXPECT_EQ(kuv.WaitForExit(), c.status) << c.name;
    EXPECT_EQ(kuv.Take(), c.saved ? AsTerminalShows("% Edits saved in " + dir.path() + "/f.txt.hup\r\n\r\n")
                                  : std::string("\r\r\n"))
        << c.name;
    EXPECT_EQ(dir.Read("f.txt"), "old\n") << c.name;
    EXPECT_EQ(dir.Read("f.txt.hup"), c.saved ? std::optional<std::string>("new old\n") : std::nullopt)
        << c.name;
    EXPECT_EQ(dir.FileCount(), c.saved ? 2u : 1u) << c.name;
    EXPECT_EQ(kuv.Mode().c_lflag, kuv.original_mode().c_lflag) << c.name;
  }
}

// Two editors on one file: the one that saves last does not silently lose
// the other's text; that version becomes the backup and a "%" line says so.
TEST(PtyTest, SecondEditorKeepsTheFirstEditorsSave) {
  ScratchDirectory dir("e2e");
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/f.txt";
  dir.Write("f.txt", "old\n");
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("EB" + file + "\x1bYImine \x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*"));
  const RunResult other = RunWithPipe("EB" + file + "\x1bYItheirs \x1b" "EX\x1b\x1b", {}, dir.path());
  ASSERT_EQ(other.exit_status, 0);
  ASSERT_EQ(dir.Read("f.txt"), "theirs old\n");
  kuv.Take();
  kuv.Type("EX\x1b\x1b");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_EQ(kuv.Take(),
            AsTerminalShows("EX$$\r\n% " + file + " was changed since it was read; that version is kept as " +
                            file + ".bak\r\n\r\n"));
  EXPECT_EQ(dir.Read("f.txt"), "mine old\n");
  EXPECT_EQ(dir.Read("f.txt.bak"), "theirs old\n");
  EXPECT_EQ(dir.FileCount(), 2u);
}

// Ctrl-C is the interrupt even on a terminal whose interrupt key is
// another one; that key is an ordinary control key.
TEST(PtyTest, ControlCInterruptsWhateverTheTerminalsInterruptKey) {
  PtySession kuv([](struct termios& mode) { mode.c_cc[VINTR] = 24; });
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("<>\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("$$\r\r\n"));
  ASSERT_TRUE(kuv.WaitForSignalMode(true));
  kuv.Take();
  kuv.Type("\x03");
  ASSERT_TRUE(kuv.WaitFor("*"));
  EXPECT_EQ(kuv.Take(), AsTerminalShows("?XAB   Execution aborted\r\n*"));
  kuv.Type("\x18\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("^X$$\r\r\n*"));  // at the prompt, where Ctrl-C is a key
  kuv.Type("\x03\x03");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_EQ(kuv.Mode().c_cc[VINTR], 24);
}

// Ctrl-C typed right behind the two ESCs, before the string starts to run,
// interrupts that string as one typed while it runs does; any other key
// typed ahead stays for the commands that read keys.
TEST(PtyTest, ControlCTypedAheadOfExecutionInterruptsIt) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  for (int round = 0; round < 3; ++round) {
    kuv.Type("<>\x1b\x1b\x03");
    ASSERT_TRUE(kuv.WaitFor("?XAB   Execution aborted\r\r\n*")) << "round " << round;
    kuv.Take();
  }
  kuv.Type("\x14=\x1b\x1bx");
  ASSERT_TRUE(kuv.WaitFor("x120\r\r\n*"));
  kuv.Type("\x03\x03");
  EXPECT_EQ(kuv.WaitForExit(), 0);
}

// Ctrl-C typed while the editor is echoing, not waiting, still counts as a
// key: two in one write end the program.
TEST(PtyTest, ControlCTypedQuicklyIsNotLost) {
  for (int round = 0; round < 5; ++round) {
    PtySession kuv;
    ASSERT_TRUE(kuv.started());
    ASSERT_TRUE(kuv.WaitFor("*"));
    kuv.Type("\x03\x03");
    EXPECT_EQ(kuv.WaitForExit(), 0) << "round " << round;
  }
}

}  // namespace
