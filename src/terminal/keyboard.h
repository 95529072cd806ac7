// The keyboard: keys as the editor sees them (the mapping the ET flag
// steers, over the raw bytes of the console), what a Ctrl-C does, and the
// ^T command that reads a key into an expression or shows a character.
#pragma once

// Returns the next key with the editor's key mapping (pending line feed
// after a carriage return, the erase key as backspace, extended keys unless
// the 16384 bit of ET is set, the 2048 exchange of BS and DEL), or -1 with
// no_wait when none is waiting; the keys of the prompt as
// SetCommandStringKeys says. A Ctrl-C is the key 3, after
// ZInterruptHandler has run.
int ZReadKey(bool no_wait);
// Forgets the pending line feed and any half-read key sequence.
void ResetKeyboardState();
// What the end of keys from a pipe or a file leaves unfinished. The
// command-string reader installs a routine while it reads a string's keys;
// it tells the user when something is lost and returns true then, for the
// exit status to be 1. nullptr: nothing is being read.
using UnfinishedKeysRoutine = bool (*)();
void SetUnfinishedKeysRoutine(UnfinishedKeysRoutine routine);
// Keys beyond the bytes, delivered while a command string is read: the
// cursor keys that walk the history of command strings.
inline constexpr int kKeyUp = 0x100 | 'A';
inline constexpr int kKeyDown = 0x100 | 'B';
// While a command string is read from a terminal, its keys are those of
// the prompt: the suspend key (Ctrl-Z, with job control) stops the editor
// instead of being a key (ZReadKey stops it and, once it is continued,
// goes on reading); Up and Down come as kKeyUp and kKeyDown; every other
// cursor or function key rings the bell and gives no key. Elsewhere (^T)
// those keys are dropped unheard.
void SetCommandStringKeys(bool active);
// Forgets only the line feed due after the carriage return just read, so
// that the Enter which ended a help request is used up with it.
void ZDropPendingLineFeed();

// The Ctrl-C handler's decision, installed as the console's interrupt
// routine and run for a key 3 read from a pipe: absorb (the 32768 bit of
// ET, which it clears), ask for the exit with status 0 (the 128 bit) or
// raise the interrupt flag. Stores only into signal-safe words.
void ZInterruptHandler();

int CmdTerminalCharacter();  // ^T
