// The console seam: every byte the editor shows and every key it reads
// passes through the record below. The POSIX implementation fills it at
// start-up; the tests replace it with a fake that captures output, serves
// scripted keys and records exits instead of ending the process.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/signal_words.h"

// What the raw key source returns besides a byte 0..255.
inline constexpr int kNoKeyWaiting = -1;  // no-wait read and nothing typed
inline constexpr int kEndOfInput = -2;    // standard input is exhausted
inline constexpr int kInterruptKey = -3;  // a Ctrl-C signal arrived during the read

struct ConsoleOps {
  // Writes all n bytes unconverted; false when the output cannot be written.
  bool (*write)(const uint8_t* data, size_t n);
  // Reads one raw byte. With wait false returns kNoKeyWaiting at once when no
  // byte is ready. kEndOfInput at the end, kInterruptKey when SIGINT arrived.
  int (*read_byte)(bool wait, int timeout_ms);
  // Ends the process with the status; never returns (not marked on the
  // pointer: clang accepts the attribute on functions only).
  void (*end_process)(int status);
  // Puts the terminal back into the mode it had before the editor started.
  void (*restore_mode)();
  // Stops the process for job control, the terminal in its own mode, and
  // returns once it is continued, the editor's mode set again. The whole
  // process group stops when whole_group is set, as the terminal's suspend
  // key would stop it; else the process alone (the signal has reached the
  // others already, or was sent to the editor alone).
  void (*stop_process)(bool whole_group);
  bool input_is_terminal;   // keys come from a terminal: extended-key sequences are parsed
  bool output_is_terminal;  // output shows on a terminal: written after every command
  bool crlf_line_ends;      // output shows on the terminal the editor made raw: lines end in CR LF
  uint8_t erase_character;  // the terminal's erase key (VERASE), delivered as backspace
  // The terminal's suspend key (VSUSP, normally Ctrl-Z) when there is job
  // control to stop the editor (SIGTSTP was not ignored at start-up); -1
  // when there is none, and the key is an ordinary one.
  int suspend_character;
};

// The console in use; the POSIX one after ZInitTerminal, a fake in tests.
extern ConsoleOps g_console;

// What a Ctrl-C does is the editor's to decide (its terminal flags say
// whether to absorb it, end the program or raise the interrupt flag); the
// routine runs inside the signal handler, so it may only store into
// signal-safe words.
using InterruptRoutine = void (*)();

// Fills g_console with the POSIX console: raw mode on a terminal, and the
// signal handlers, with on_interrupt as what a Ctrl-C runs.
void ZInitTerminal(InterruptRoutine on_interrupt);

// Carries out a pending exit request recorded by a signal handler. Called
// at every place where the flag is checked; a flag read, no system call.
void ZPollKeyboard();

// Waits until a file descriptor can be read (or written, with
// for_writing) without blocking. Ctrl-C, SIGTERM and SIGHUP end the wait,
// and only they: an exit they asked for while writing is carried out at
// once (the orderly exit); while reading it returns false with the request
// pending, so that the caller keeps what was read before it carries out
// the exit (ZPollKeyboard); a Ctrl-C returns false with the interrupt flag
// raised, for the execution loop to report XAB. A Ctrl-C the interrupt
// routine absorbs does not end the wait.
[[nodiscard]] bool ZWaitUntilReady(int fd, bool for_writing);

// While a command string is read, Ctrl-C comes from the terminal as the
// key 3 in its place among the keys typed ahead, so that none is lost or
// taken out of order; while commands run it is a signal that raises the
// interrupt flag at once. Nothing to do when input is not a terminal.
void ZCommandInputMode(bool reading);

// While ^T waits for a key, the suspend key is a key like any other (a
// macro may ask for it); otherwise, while commands run, it stops the editor
// as a signal. Nothing to do without a suspend key.
void ZKeyWaitMode(bool waiting);

// What the editor does around a stop for job control: before_stop runs
// while the terminal is still in the editor's mode (a full screen is left
// there), after_resume once the editor's mode is set again (what was on the
// screen is shown again). Either may be null. Installed from above.
using SuspendRoutine = void (*)();
void ZSetSuspendRoutines(SuspendRoutine before_stop, SuspendRoutine after_resume);

// Stops the editor for job control: what waits to be shown goes out, the
// terminal gets its own mode back and the process stops; once continued
// (fg), the editor's mode is set again and after_resume runs. The suspend
// key stops the whole process group (whole_group), as the terminal's own
// key would; a SIGTSTP the editor caught stops the editor alone.
void ZSuspend(bool whole_group);

// Writes length bytes unconverted. The bytes wait in a block of 64 KB
// bytes that goes out when it is full, before a key is read, at the exit,
// after every command when the output is a terminal, and on ZFlushOutput;
// a failed write ends the program (status 1).
void ZDspBf(const uint8_t* start, size_t length);
void ZDspBf(const char* text);
// Writes one byte unconverted, as ZDspBf.
void ZDisplayCharacter(uint8_t character);
// Ends a line of the editor's own output (a message, the echo of a string,
// a number typed by =): CR LF on a terminal in raw mode, which does not go
// back to the first column for a line feed alone; LF on a pipe, a file or
// a terminal in its own mode, where the CR would only be noise.
void ZDspLineEnd();
// Writes the editor's own text, whose lines end in CR LF (LF CR before a
// new prompt): where line ends are LF its CRs are left out.
void ZDspMessage(const char* text);
// The exit's end of the last line: on a raw terminal always, so that the
// shell's prompt starts a line of its own; elsewhere only when the output
// stopped inside a line, so a script's output ends as the script typed it.
void ZEndOutputLine();
// Writes what waits to be shown now. Called before anything else could
// reach the same terminal: a program started, standard error, a device.
void ZFlushOutput();
// Forgets what waits to be shown (resets of the editor's state).
void ZDiscardOutput();

// One byte read ahead of its time (the byte after a lone ESC, or one typed
// while the terminal mode changed), for the next key read to take first.
// ZTakePushedBackByte returns -1 when none waits; ZPushBackByte(-1)
// forgets it.
void ZPushBackByte(int byte);
int ZTakePushedBackByte();

// The live view's side of the terminal. It runs only on a terminal whose
// size is known and whose TERM names a family that understands the ANSI
// cursor, scroll-region and alternate-screen sequences.
struct ScreenSize {
  int rows;
  int columns;
};
// The size of the terminal standard output shows on; false when it has none.
[[nodiscard]] bool ZTerminalSize(ScreenSize* size);
// Whether TERM names such a terminal: unset, "dumb" and unknown names do not.
[[nodiscard]] bool ZTerminalPositionsCursor();
// Routines of the view, installed from above: leave gives the terminal its
// own screen back (before the process ends or a program replaces it), and
// resized lays the screen out again when the size changed while a key is
// awaited. Either may be null.
void ZSetScreenRoutines(void (*leave)(), void (*resized)());
// Whether the last byte shown was a line feed.
bool ZOutputAtLineStart();
// Runs the leave routine and writes what it showed.
void ZLeaveScreen();
// A routine that sees every byte written through ZDspBf (the view keeps
// the last lines typed, to show them again on the shell's screen when the
// editor ends); null for none.
void ZSetOutputTap(void (*tap)(const uint8_t* bytes, size_t length));

void ZBell();
// 1: cursor up one line, same column. 2: blank to the end of the line.
void ZScreenOperation(int code);

// Installs the POSIX console into g_console without touching the terminal
// or the signals (used by ZInitTerminal and to restore after tests).
void InstallPosixConsole();
