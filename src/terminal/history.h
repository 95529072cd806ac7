// The history of the command strings typed at a terminal, which Up and Down
// walk at the prompt, kept between sessions in the file "history" of the
// user's state directory ($XDG_STATE_HOME/kuv, ~/.local/state/kuv).
//
// An entry is a string as it was typed and run, without its two ESCs: line
// breaks, ESCs and control characters included. An empty string, a help
// request and a string equal to the newest entry add nothing. The newest
// 1000 entries are kept, as far as 256 KB hold them. The file holds one
// entry a line, oldest first, with "\" written "\\" and a line break "\n";
// each new entry is added to the file as it is when the string runs, so
// sessions side by side keep each other's, and the file is written whole
// to a temporary file, mode 0600, renamed over the old one.
#pragma once

#include <cstdint>
#include <span>

#include "interpreter/command_state.h"
#include "platform/file_io.h"

inline constexpr int32_t kHistoryEntries = 1000;
// Bytes of the entries kept, and of the file.
inline constexpr int32_t kHistoryBytes = 256 * 1024;
// The longest entry: a command string without its two ESCs.
inline constexpr int32_t kHistoryEntryMaximum = kCommandBufferSize - 2;

struct CommandHistory {
  uint8_t text[kHistoryBytes];         // the entries one after another, oldest first
  int32_t start[kHistoryEntries + 1];  // where entry i starts; start[count] ends the last
  int32_t count = 0;                   // entries kept
  int32_t walk = 0;                    // the entry Up and Down show now; count: none
  bool persistent = false;             // the file keeps the entries between sessions
  bool file_due = false;               // the file is to be found and read with the first string
  bool failure_told = false;           // a write that failed has been told once
  char path[kPathCapacity] = {};       // the file
};
extern CommandHistory g_history;

// Start-up on a terminal: the history is to be kept in the state
// directory. Nothing is looked at yet: the first command string read
// opens it (OpenDueHistory), so a run that never reads one (a command line
// refused, a script) neither reads the file nor makes the directory.
void KeepHistoryBetweenSessions();
// Before a command string is read: opens the history when start-up asked
// for it and it is not open yet.
void OpenDueHistory();
// Finds the history file in the state directory (made when it is
// missing) and reads it. An unsafe file (a link, another user's) is told
// and left alone, and the history lasts one session only; so it does
// without a state directory (refusing one is told where the last file is
// remembered).
void OpenCommandHistory();
// Empty, and kept nowhere (a reset of the editor's state).
void ResetCommandHistory();

// Reads the history from the file at path and keeps it there from now on:
// false (and nothing kept) when the file is unsafe or cannot be read.
bool LoadCommandHistory(const char* path);

// Adds a string just run, and writes it to the file; a write that fails is
// told the first time only.
void AddToHistory(std::span<const uint8_t> entry);

// Entry i, oldest first.
std::span<const uint8_t> HistoryEntry(int32_t i);

// The walk starts past the newest entry, at the empty string.
void StartHistoryWalk();
// Moves the walk one entry back (direction -1, Up) or on (+1, Down); past
// the newest entry it is at the empty string. False when there is no
// entry that way. *entry is what the command string becomes.
bool WalkHistory(int direction, std::span<const uint8_t>* entry);
