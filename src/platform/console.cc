// The POSIX console: standard output written unconverted, standard input
// read a byte at a time (raw mode on a terminal), Ctrl-C as SIGINT.
#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/characters.h"
#include "platform/exit.h"
#include "platform/test_hooks.h"

namespace {

// Set by the SIGINT handler so that a key read it interrupts delivers key 3.
volatile std::sig_atomic_t g_sigint_seen = 0;

struct TerminalMode {
  bool saved = false;        // the original mode was read and must be restored
  bool job_control = false;  // SIGTSTP was not ignored: the editor may stop
  bool reading = false;      // a command string is read: no key signals
  bool key_wait = false;     // ^T waits for a key: the suspend key is a key
  struct termios original;   // the mode the editor found
  struct termios raw;        // the editor's mode, no key but Ctrl-C signalling
};
TerminalMode g_terminal;

// A byte read after a lone ESC, or while the mode changed, delivered next.
int g_pushed_back = -1;

// What a Ctrl-C runs (installed by ZInitTerminal): until then it only
// raises the interrupt flag.
void RaiseInterruptFlag() { g_interrupt_flag = 1; }
InterruptRoutine g_on_interrupt = RaiseInterruptFlag;

// The view's routines (ZSetScreenRoutines).
void (*g_leave_screen)() = nullptr;
void (*g_screen_resized)() = nullptr;
void (*g_output_tap)(const uint8_t* bytes, size_t length) = nullptr;

// Set when SIGTERM or SIGHUP came while standard output (a pipe nobody
// reads, say) took nothing: what the exit would still show is dropped, so
// that the exit cannot wait for it again.
bool g_output_stuck = false;

// What the editor shows waits here and goes out in one write when the block
// is full or someone is about to see it (a key is read, a program starts,
// the process ends, standard error or a device is written), so that a long
// type-out costs one system call per block instead of one per line. The
// block is no larger than one write may be, so a Ctrl-C stops a long
// type-out after at most one block; its size is a whole number of pages,
// so a file that standard output goes to is written in whole pages.
constexpr size_t kOutputPiece = 65536;
struct PendingOutput {
  uint8_t bytes[kOutputPiece];
  size_t filled = 0;  // bytes at the block's start still to be written
};
PendingOutput g_pending;

// Whether the last byte written ended a line (or nothing was written yet),
// for the exit to end only a line that was left open.
bool g_at_line_start = true;

// Writes n bytes now; a terminal that cannot be written ends the program.
void WriteNow(const uint8_t* data, size_t n) {
  if (g_console.write(data, n)) return;
  static const char kFailure[] = "\nZDspBf: Zfwrite() failed, unable to write to terminal\n";
  g_console.write(reinterpret_cast<const uint8_t*>(kFailure), sizeof kFailure - 1);
  // At a terminal, one that cannot be written has gone away: a hangup,
  // whose exit saves the work.
  if (g_console.input_is_terminal) ZExitSavingWork(1);
  ZExit(1);
}

bool PosixWrite(const uint8_t* data, size_t n) {
  while (n > 0 && !g_output_stuck) {
    const ssize_t written = ::write(STDOUT_FILENO, data, n);
    if (written < 0 && errno != EINTR) return false;
    if (written > 0) {
      data += written;
      n -= static_cast<size_t>(written);
    }
    if (n == 0) break;
    // Only a signal cuts a write to a terminal or a pipe short. An exit it
    // asks for is carried out; after a Ctrl-C the rest of this output is
    // dropped, and the interrupt flag stops the command.
    if (g_exit_request) {
      g_output_stuck = true;
      ZPollKeyboard();
    }
    if (g_interrupt_flag) break;
  }
  return true;
}

// Blocks Ctrl-C and the exit signals (one that comes just before a wait
// must not leave it waiting) and gives the mask that lets them in during
// the wait itself; previous is the mask to restore afterwards.
void BlockWaitSignals(sigset_t* previous, sigset_t* during) {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGTSTP);
  sigaddset(&block, SIGWINCH);
  sigprocmask(SIG_BLOCK, &block, previous);
  *during = *previous;
  sigdelset(during, SIGINT);
  sigdelset(during, SIGTERM);
  sigdelset(during, SIGHUP);
  sigdelset(during, SIGTSTP);
  sigdelset(during, SIGWINCH);
}

// A SIGTSTP that came before or during a wait: the editor stops with the
// signals as they were outside the wait, and the wait goes on afterwards.
void StopDuringWait(sigset_t* previous, sigset_t* during) {
  sigprocmask(SIG_SETMASK, previous, nullptr);
  ZSuspend(false);
  BlockWaitSignals(previous, during);
}

// Waits for a byte with SIGINT deliverable only while waiting, so that a
// Ctrl-C typed before or during the wait is never lost. Returns 1 when a
// byte is ready, 0 on timeout, kInterruptKey when SIGINT came.
int WaitForByte(int timeout_ms) {
  sigset_t previous, during;
  BlockWaitSignals(&previous, &during);
  if (g_exit_request) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    ZPollKeyboard();
  }
  // A Ctrl-C that came after the last check of the execution loop, while
  // nothing was waiting for a key, is the next key. One the loop has
  // already reported (it cleared the flag) is not.
  if (g_sigint_seen && g_interrupt_flag) {
    g_sigint_seen = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return kInterruptKey;
  }
  g_sigint_seen = 0;
  struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
  struct timespec ts;
  struct timespec* tsp = nullptr;
  if (timeout_ms >= 0) {
    ts.tv_sec = timeout_ms / 1000;
    ts.tv_nsec = (timeout_ms % 1000) * 1000000L;
    tsp = &ts;
  }
  int result;
  for (;;) {
    if (g_stop_request) StopDuringWait(&previous, &during);
    // A resize while a key is awaited is laid out at once, not at the
    // next prompt.
    if (g_window_resized && g_screen_resized != nullptr) g_screen_resized();
    result = ::ppoll(&pfd, 1, tsp, &during);
    if (result >= 0) break;
    if (errno != EINTR) break;
    if (g_sigint_seen) {
      g_sigint_seen = 0;
      result = kInterruptKey;
      break;
    }
    if (g_exit_request) break;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (result == kInterruptKey) return kInterruptKey;
  if (g_exit_request) ZPollKeyboard();
  return result > 0 ? 1 : 0;
}

int PosixReadByte(bool wait, int timeout_ms) {
  int ready = WaitForByte(wait ? timeout_ms : 0);
  if (ready == kInterruptKey) return kInterruptKey;
  if (ready == 0) return kNoKeyWaiting;
  for (;;) {
    uint8_t byte;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) {
      if (g_exit_request) ZPollKeyboard();
      continue;
    }
    return kEndOfInput;  // end of file, or the terminal has gone away
  }
}

void PosixRestoreMode() {
  // Output that nobody takes is not waited for.
  if (g_terminal.saved) {
    tcsetattr(STDIN_FILENO, g_output_stuck ? TCSANOW : TCSADRAIN, &g_terminal.original);
  }
}

[[noreturn]] void PosixEndProcess(int status) {
  ZLeaveScreen();
  PosixRestoreMode();
  std::exit(status);
}

void OnInterruptSignal(int) {
  g_sigint_seen = 1;
  g_on_interrupt();
}

void OnResizeSignal(int) { g_window_resized = 1; }

void OnTerminationSignal(int) {
  g_exit_request = 2;  // status 1
  g_interrupt_flag = 1;
}

// The stop is carried out where the terminal can be given back in order.
void OnStopSignal(int) { g_stop_request = 1; }

// The editor's mode made from the mode found: the base that every state of
// the editor's changes a little (ApplyMode).
struct termios RawModeFrom(const struct termios& original) {
  struct termios raw = original;
  // No echo, no line editing, no CR translation, no flow control.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  // Ctrl-C must not throw away the keys typed ahead of it.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  // Files end lines with a bare LF: on the screen it must start the next
  // line at its first column, even on a terminal found without it.
  raw.c_oflag |= OPOST | ONLCR;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-C is the only signalling key, whatever the terminal had.
  raw.c_cc[VINTR] = kInterruptCharacter;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  raw.c_cc[VLNEXT] = _POSIX_VDISABLE;
  raw.c_cc[VDISCARD] = _POSIX_VDISABLE;
  return raw;
}

// Sets the editor's mode for what it does now: while a command string is
// read no key signals (Ctrl-C and the suspend key come as keys, in their
// place among the keys typed ahead); while commands run Ctrl-C signals,
// and so does the suspend key, unless ^T waits for a key.
void ApplyMode(int when) {
  struct termios mode = g_terminal.raw;
  if (g_terminal.reading) {
    mode.c_lflag &= ~ISIG;
  } else if (!g_terminal.key_wait && g_console.suspend_character >= 0) {
    mode.c_cc[VSUSP] = static_cast<cc_t>(g_console.suspend_character);
  }
  tcsetattr(STDIN_FILENO, when, &mode);
}

// The keys the terminal's mode gives a meaning: its erase key and, with
// job control, its suspend key.
void ReadTerminalKeys() {
  g_console.erase_character = 127;
  g_console.suspend_character = -1;
  if (!g_terminal.saved) return;
  const struct termios& found = g_terminal.original;
  // A terminal without an erase key (_POSIX_VDISABLE, which is NUL) keeps
  // NUL an ordinary key; its Backspace key is taken to send DEL.
  if (found.c_cc[VERASE] != _POSIX_VDISABLE) g_console.erase_character = found.c_cc[VERASE];
  if (g_terminal.job_control && found.c_cc[VSUSP] != _POSIX_VDISABLE) {
    g_console.suspend_character = found.c_cc[VSUSP];
  }
}

void EnterRawMode() {
  if (!isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &g_terminal.original) != 0) return;
  g_terminal.saved = true;
  g_terminal.raw = RawModeFrom(g_terminal.original);
  ReadTerminalKeys();
  ApplyMode(TCSADRAIN);
}

// The stop itself. SIGTSTP with its default action stops the process; it
// is sent with that action in place and let through, and once the process
// is continued the editor's handler comes back. The shell may have changed
// the terminal meanwhile (stty), so its mode is read again.
void PosixStopProcess(bool whole_group) {
  PosixRestoreMode();
  struct sigaction stop_by_default, ours;
  std::memset(&stop_by_default, 0, sizeof stop_by_default);
  stop_by_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_by_default.sa_mask);
  sigaction(SIGTSTP, &stop_by_default, &ours);
  sigset_t only_stop, previous;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only_stop, &previous);
  if (whole_group) {
    ::kill(0, SIGTSTP);
  } else {
    ::raise(SIGTSTP);
  }
  // Continued.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (!g_terminal.saved) return;
  struct termios found;
  if (tcgetattr(STDIN_FILENO, &found) == 0) {
    g_terminal.original = found;
    g_terminal.raw = RawModeFrom(found);
    ReadTerminalKeys();
  }
  ApplyMode(TCSANOW);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnInterruptSignal;
  action.sa_flags = 0;  // no restart: a blocked read must see the Ctrl-C
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnTerminationSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Job control: a stop asked for from outside (kill -TSTP) or by the
  // suspend key while commands run. Restarted calls: only the waits and the
  // check after every command need to see it.
  if (g_terminal.job_control) {
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
  }
  // A resize is only noted; reads and writes it interrupts go on.
  action.sa_handler = OnResizeSignal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  // A closed pipe or a file-size limit is an ordinary failed write.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Whether standard output is the terminal of standard input, the one put in
// raw mode, and not another one (in its own mode).
bool SameTerminal() {
  struct stat in, out;
  return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

}  // namespace

ConsoleOps g_console;

void InstallPosixConsole() {
  g_console.write = PosixWrite;
  g_console.read_byte = PosixReadByte;
  g_console.end_process = PosixEndProcess;
  g_console.restore_mode = PosixRestoreMode;
  g_console.stop_process = PosixStopProcess;
  g_console.input_is_terminal = isatty(STDIN_FILENO) != 0;
  g_console.output_is_terminal = isatty(STDOUT_FILENO) != 0;
  g_console.crlf_line_ends = g_terminal.saved && g_console.output_is_terminal && SameTerminal();
  ReadTerminalKeys();
}

void ZInitTerminal(InterruptRoutine on_interrupt) {
  g_on_interrupt = on_interrupt;
  // A shell without job control starts its programs with SIGTSTP ignored:
  // nobody could continue the editor, so it never stops.
  struct sigaction found;
  g_terminal.job_control =
      isatty(STDIN_FILENO) && sigaction(SIGTSTP, nullptr, &found) == 0 && found.sa_handler != SIG_IGN;
  InstallSignalHandlers();
  EnterRawMode();
  InstallPosixConsole();
}

void ZPollKeyboard() {
  FuzzCountCommand();  // the fuzz targets bound the commands of an input
  // On a terminal each command's output shows when the command ends, so a
  // long macro's progress stays visible.
  if (g_pending.filled != 0 && g_console.output_is_terminal) ZFlushOutput();
  // An exit asked for while the clean-up of one runs (saving the work
  // after a hangup) is that exit: the clean-up goes on.
  if (g_exit_request && !ZExitInProgress()) {
    const int status = g_exit_request - 1;
    g_exit_request = 0;
    // SIGTERM and SIGHUP (status 1) save the work before leaving; a
    // Ctrl-C with the 128 bit of ET is an exit the user asked for.
    if (status == 1) ZExitSavingWork(status);
    ZExit(status);
  }
  if (g_stop_request) ZSuspend(false);
}

bool ZWaitUntilReady(int fd, bool for_writing) {
  // The signals are deliverable only inside ppoll, so one that comes just
  // before the wait is seen here instead of being slept through.
  sigset_t previous, during;
  BlockWaitSignals(&previous, &during);
  struct pollfd pfd = {fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  bool ready = false;
  while (!g_exit_request && !g_interrupt_flag) {
    if (g_stop_request) {
      StopDuringWait(&previous, &during);
      continue;
    }
    const int result = ::ppoll(&pfd, 1, nullptr, &during);
    // An error or a hang-up is for the read or write that follows to find.
    if (result > 0 || (result < 0 && errno != EINTR)) {
      ready = true;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // A read returns what it has, and its caller keeps that before it
  // carries out the exit; a write leaves at once.
  if (g_exit_request && for_writing) ZPollKeyboard();
  return ready;
}

void ZCommandInputMode(bool reading) {
  if (!g_terminal.saved) return;
  g_terminal.reading = reading;
  g_terminal.key_wait = false;
  ApplyMode(TCSANOW);
  if (reading) return;
  // A Ctrl-C typed just behind the string's two ESCs reached the terminal
  // as a key, before Ctrl-C was a signal again: when it is the next key it
  // interrupts the string about to run, as one typed a moment later would.
  // Any other key typed ahead is kept for the next read.
  int next = g_pushed_back;
  if (next < 0) next = g_console.read_byte(false, 0);
  g_pushed_back = -1;
  // So does the suspend key: the editor stops once the string has started.
  if (next == kInterruptCharacter) {
    g_on_interrupt();
  } else if (next >= 0 && next == g_console.suspend_character) {
    g_stop_request = 1;
  } else if (next >= 0) {
    g_pushed_back = next;
  }
}

void ZKeyWaitMode(bool waiting) {
  if (!g_terminal.saved || g_terminal.reading || g_console.suspend_character < 0) return;
  g_terminal.key_wait = waiting;
  ApplyMode(TCSANOW);
}

namespace {
SuspendRoutine g_before_stop = nullptr;   // installed from above
SuspendRoutine g_after_resume = nullptr;  // installed from above
}  // namespace

void ZSetSuspendRoutines(SuspendRoutine before_stop, SuspendRoutine after_resume) {
  g_before_stop = before_stop;
  g_after_resume = after_resume;
}

void ZSuspend(bool whole_group) {
  g_stop_request = 0;
  if (g_before_stop != nullptr) g_before_stop();
  ZFlushOutput();  // what the editor showed, before the shell shows anything
  g_console.stop_process(whole_group);
  if (g_after_resume != nullptr) g_after_resume();
  ZFlushOutput();
}

void ZFlushOutput() {
  if (g_pending.filled == 0) return;
  // Emptied first: the exit a failed write leads to writes through here
  // again and must not meet the same bytes.
  const size_t n = g_pending.filled;
  g_pending.filled = 0;
  WriteNow(g_pending.bytes, n);
}

void ZDiscardOutput() { g_pending.filled = 0; }

void ZDspBf(const uint8_t* start, size_t length) {
  if (length > 0) g_at_line_start = start[length - 1] == '\n';
  if (g_output_tap != nullptr) g_output_tap(start, length);
  if (length <= kOutputPiece - g_pending.filled) {
    if (length > 0) std::memcpy(g_pending.bytes + g_pending.filled, start, length);
    g_pending.filled += length;
    return;
  }
  // The block is topped up and written; whole pieces beyond it go out from
  // where they are, and the rest waits.
  const size_t room = kOutputPiece - g_pending.filled;
  std::memcpy(g_pending.bytes + g_pending.filled, start, room);
  g_pending.filled = kOutputPiece;
  start += room;
  length -= room;
  ZFlushOutput();
  while (length >= kOutputPiece) {
    WriteNow(start, kOutputPiece);
    start += kOutputPiece;
    length -= kOutputPiece;
  }
  std::memcpy(g_pending.bytes, start, length);
  g_pending.filled = length;
}

void ZDspBf(const char* text) { ZDspBf(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

void ZDisplayCharacter(uint8_t character) { ZDspBf(&character, 1); }

void ZDspLineEnd() { ZDspBf(g_console.crlf_line_ends ? "\r\n" : "\n"); }

void ZDspMessage(const char* text) {
  if (g_console.crlf_line_ends) {
    ZDspBf(text);
    return;
  }
  // Written in the pieces between the CRs: the output block joins them.
  while (*text != '\0') {
    const char* cr = std::strchr(text, '\r');
    const size_t n = cr == nullptr ? std::strlen(text) : static_cast<size_t>(cr - text);
    ZDspBf(reinterpret_cast<const uint8_t*>(text), n);
    if (cr == nullptr) return;
    text = cr + 1;
  }
}

void ZEndOutputLine() {
  if (g_console.crlf_line_ends || !g_at_line_start) ZDspLineEnd();
}

void ZPushBackByte(int byte) { g_pushed_back = byte; }

int ZTakePushedBackByte() {
  const int byte = g_pushed_back;
  g_pushed_back = -1;
  return byte;
}

void ZBell() { ZDisplayCharacter(7); }

bool ZTerminalSize(ScreenSize* size) {
  struct winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  size->rows = ws.ws_row;
  size->columns = ws.ws_col;
  return true;
}

bool ZTerminalPositionsCursor() {
  // The families whose terminals (and emulators of them) all know cursor
  // positioning, scroll regions, SGR attributes and, where they have one,
  // the alternate screen; an unknown name is taken not to.
  static constexpr const char* kFamilies[] = {
      "xterm", "screen",  "tmux",    "vt1",   "vt2",       "vt3",     "vt4",     "vt5",
      "linux", "rxvt",    "konsole", "gnome", "alacritty", "kitty",   "foot",    "st",
      "putty", "wezterm", "iterm",   "eterm", "mlterm",    "contour", "ghostty",
  };
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  for (const char* family : kFamilies) {
    const size_t n = std::strlen(family);
    // The family name alone or followed by a variant ("xterm-256color").
    if (std::strncmp(term, family, n) == 0 &&
        (term[n] == 0 || term[n] == '-' || term[n] == '+' || (term[n] >= '0' && term[n] <= '9'))) {
      return true;
    }
  }
  return false;
}

void ZSetScreenRoutines(void (*leave)(), void (*resized)()) {
  g_leave_screen = leave;
  g_screen_resized = resized;
}

bool ZOutputAtLineStart() { return g_at_line_start; }

void ZSetOutputTap(void (*tap)(const uint8_t* bytes, size_t length)) { g_output_tap = tap; }

void ZLeaveScreen() {
  if (g_leave_screen == nullptr) return;
  g_leave_screen();
  ZFlushOutput();
}

void ZScreenOperation(int code) {
  if (code == 1) {
    ZDspBf("\x1b[A");
  } else if (code == 2) {
    ZDspBf("\x1b[K");
  }
}

// ---- The exit path (platform/exit.h) ----
//
// It lives beside the output block because each needs the other: a write
// that fails ends the program, and every exit first writes what waits.

namespace {
CleanUpRoutine g_clean_up = nullptr;  // installed by start-up
bool g_exiting = false;               // the clean-up is running
bool g_save_work = false;             // the exit is a hangup's: the clean-up saves the work
}  // namespace

void SetCleanUpRoutine(CleanUpRoutine routine) { g_clean_up = routine; }

void ZExit(int status) {
  if (!g_exiting) {
    g_exiting = true;
    if (g_clean_up != nullptr) g_clean_up();
  }
  ZFlushOutput();  // after the clean-up, whose messages it carries
  g_console.end_process(status);
  std::abort();  // end_process never returns
}

void ZExitSavingWork(int status) {
  if (!g_exiting) g_save_work = true;
  ZExit(status);
}

bool ZExitSavesWork() { return g_save_work; }

bool ZExitInProgress() { return g_exiting; }

void ZTerminate(int status) {
  g_exiting = true;
  ZFlushOutput();
  g_console.end_process(status);
  std::abort();  // end_process never returns
}

void ResetExitState() {
  g_exiting = false;
  g_save_work = false;
}
