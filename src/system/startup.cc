#include "system/startup.h"

#include <cstdint>
#include <cstring>

#include "execution/loop.h"
#include "execution/macro.h"
#include "files/file_commands.h"
#include "files/hangup.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "system/command_line_macro.h"  // generated from command_line.kuv
#include "system/os_commands.h"
#include "terminal/command_input.h"
#include "terminal/history.h"
#include "terminal/keyboard.h"
#include "text/edit_buffer.h"
#include "text/qregisters.h"
#include "text/undo.h"
#include "view/view.h"

namespace {

constexpr int kRegisterZ = 10 + ('Z' - 'A');  // registers 0-9 come first

bool NeedsQuotes(const char* argument) { return std::strpbrk(argument, " \t") != nullptr; }

}  // namespace

int64_t JoinCommandLine(int argc, const char* const* argv, uint8_t* destination) {
  int64_t length = 0;
  auto put = [&](const char* text, size_t n) {
    if (destination != nullptr) std::memcpy(destination + length, text, n);
    length += static_cast<int64_t>(n);
  };
  for (int i = 0; i < argc; ++i) {
    const char* word = argv[i];
    if (i == 0) {
      const char* slash = std::strrchr(word, '/');
      if (slash != nullptr) word = slash + 1;
    } else {
      put(" ", 1);
    }
    const bool quoted = i > 0 && NeedsQuotes(word);
    if (quoted) put("\"", 1);
    put(word, std::strlen(word));
    if (quoted) put("\"", 1);
  }
  return length;
}

namespace {

// kuv --help (or -h) and kuv --version, as the only argument, answer on
// standard output without starting the editor.
constexpr char kVersionText[] = "kuv 1.0\n";
constexpr char kUsageText[] =
    "usage: kuv [options] file        edit file (the old text is kept as file.bak)\n"
    "       kuv [options]             edit the file edited last, or start empty\n"
    "       kuv [options] out=in      read in, write out\n"
    "       kuv -inspect [file]       read file only\n"
    "       kuv @ script [text]       run the commands of script(.kuv) on text\n"
    "       make file                 (kuv linked as make) create file\n"
    "       mung script [text]        (kuv linked as mung) as kuv @\n"
    "options: -noini -nomemory -nocreate -nopage -norename -inspect -view\n"
    "         -scroll[:n] +n (start at line n); abbreviations: -noi -nom -noc -nop\n"
    "         -nor -in -vi -sc; -- ends the options (kuv -- -notes.txt)\n"
    "environment: KUV$INIT (commands, or $file), KUV$MEMORY (last file, or $file),\n"
    "             KUV$LIBRARY (directory of command files), SHELL (runs EG's\n"
    "             command), COMSPEC, XDG_STATE_HOME (the last file of each\n"
    "             directory is kept in $XDG_STATE_HOME/kuv, ~/.local/state/kuv)\n";

bool AnswerInformationRequest(int argc, char** argv) {
  if (argc != 2) return false;
  const char* text = nullptr;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) text = kUsageText;
  if (std::strcmp(argv[1], "--version") == 0) text = kVersionText;
  if (text == nullptr) return false;
  InstallPosixConsole();
  ZDspBf(text);
  return true;
}

}  // namespace

void StartUp(int argc, char** argv) {
  if (AnswerInformationRequest(argc, argv)) ZExit(0);
  ResetModeFlags();
  g_flags.et = kEtStartValue;  // the terminal's start-up value
  ZInitTerminal(ZInterruptHandler);
  // Nothing on the screen needs undoing before a stop; after it, the
  // string being typed is shown again.
  ZSetSuspendRoutines(nullptr, ShowInputAgain);
  // Up and Down at a terminal's prompt walk the strings of this session
  // and the earlier ones.
  if (g_console.input_is_terminal) KeepHistoryBetweenSessions();
  AllocateAreas();
  (void)RunCommandLineMacro(argc, argv);
  // What start-up did to the text is no step the user can take back.
  EndUndoHistory();
}

// The command buffer, the file-name buffer, the search string and the
// number area are static storage of their subsystems, and the stream table
// starts with every stream closed; only the edit buffer and register texts
// come from the heap.
void AllocateAreas() {
  SetCleanUpRoutine(ZCleanUp);
  SetQuitCheck(SaveBeforeLeavingPrompt);
  SetSaveBeforeFatalEnd(SaveWorkAtHangup);
  if (InitEditBuffer() != kSuccess) ZExit(1);  // MEM has been reported
  ClearAllRegisters();
}

int RunCommandLineMacro(int argc, const char* const* argv) {
  const int64_t length = JoinCommandLine(argc, argv, nullptr);
  QRegister& z = g_registers.records[kRegisterZ];
  g_registers.current = &z;
  EmptyRegister(z);
  if (length > 0) {
    // Nothing is cut: the register gets all the room the line needs.
    if (length > kMaxRegisterLength) {
      (void)ReportError(Err::MEM);
      ZTerminate(1);
    }
    const int32_t n = static_cast<int32_t>(length);
    if (ExtendRegisterText(z, n) != kSuccess) ZTerminate(1);  // MEM has been reported
    JoinCommandLine(argc, argv, TextBytes(z.text) + z.length);
    z.length += n;
  }
  InstallCommandString(kCommandLineMacro, 0, static_cast<int32_t>(sizeof kCommandLineMacro) - 1);
  return RunCommandString();
}

bool SaveBeforeLeavingPrompt() {
  if (!InteractiveSession() || !HoldsUnsavedWork()) return true;
  ZDspLineEnd();  // after the echo of the keys
  return SaveWorkBeforeQuitting(false) != QuitSave::kNotSaved;
}

void ZCleanUp() {
  // What the exit still tells (a hangup's save, a failed close) shows on
  // the terminal's own screen, which the view gives back first.
  LeaveViewForGood();
  // Before the unfinished outputs are deleted: a hangup saves the work, and
  // so does every other exit of a session at a terminal that would lose it
  // (two Ctrl-C, ^C^C, EX or EG with no output for the text). A batch
  // job's buffer is often scratch, and its failures show in its status.
  if (ZExitSavesWork() || (InteractiveSession() && HoldsUnsavedWork())) SaveWorkAtHangup();
  CloseStreamsForExit();  // a close that fails ends the program here, status 1
  FreeEditBuffer();
  ResetMacroStack();       // an exit from inside a macro: its local registers and held text
  ReleaseIndirectFiles();  // an exit from inside EI files: their streams and text areas
  FreeAllRegisters();
  ZEndOutputLine();
}
