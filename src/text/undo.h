// Undo: the history of the text changes made by each top-level command
// string, so FU can take a string's changes back and -FU put them again.
//
// The edit buffer's change primitives report every change as it happens,
// in text positions (never in terms of the gap): an insertion by its
// position and length, a deletion by its position with the deleted bytes
// kept. Recording therefore costs the bytes changed, never the size of the
// text. The changes of one top-level string form one step; a step also
// keeps the pointer of the moment before its first change, so that taking
// it back restores the text and the pointer exactly.
//
// A page boundary (the text read, written or cleared) ends the history: the
// text that left the buffer is in a file now. The history holds at most
// max(64 MiB, twice the largest text size since it began, and a little) of
// recorded bytes, so the largest change can be undone and redone with the
// steps before it kept; beyond that it drops its oldest steps first, with
// one "%" line in the command string that does; when memory for it runs out it is dropped
// whole with one "%" line, and the edit itself goes on (FU too: without
// memory for what -FU would need, the redo history goes instead).
#pragma once

#include <cstdint>

#include "text/undo_record.h"

// A top-level command string starts: its changes form a step of their own.
void BeginUndoString();

// The smallest limit of the history, in recorded bytes; tests lower it
// (UndoMinimumLimit, a test hook).
inline constexpr int64_t kUndoMinimumLimit = int64_t{64} << 20;
// What the history holds now, for the tests of its bound.
int64_t UndoRecordedBytes();
int64_t UndoStepCount();

// The messages of a dropped history.
inline constexpr char kUndoDroppedNoMemory[] = "% No memory to keep undo history; history dropped\r\n";
inline constexpr char kUndoDroppedTooLarge[] = "% Too large to undo; history dropped\r\n";
inline constexpr char kRedoDroppedNoMemory[] = "% No memory to keep redo history; redo history dropped\r\n";
// The history is full: its oldest steps go to make room for a new one, or
// for what FU keeps for -FU.
inline constexpr char kUndoOldestDropped[] = "% Undo history full; oldest steps dropped\r\n";
inline constexpr char kUndoDroppedForRedo[] = "% Undo history full; oldest steps dropped to keep redo\r\n";

int CmdUndo();  // FU, nFU, -FU, -nFU and their colon forms
