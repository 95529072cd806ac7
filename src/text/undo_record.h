// What the edit buffer's change primitives tell the undo history: every
// change as it happens, and a page boundary, which ends the history. The
// history (text/undo.cc) reads the buffer to keep the bytes a deletion
// takes, so the buffer includes only this, and the history the buffer.
#pragma once

#include <cstdint>

// The one word the change primitives test; false while FU itself changes
// the text and after the history was dropped within the running string.
extern bool g_undo_recording;

// Called by the primitives: text was inserted at position..position+count-1
// (after the insertion), and text at position..position+count-1 is about to
// be deleted (before the deletion, while the bytes are still there).
void RecordInsertion(int32_t position, int32_t count);
void RecordDeletion(int32_t position, int32_t count);
inline void NoteInsertion(int32_t position, int32_t count) {
  if (g_undo_recording && count > 0) RecordInsertion(position, count);
}
inline void NoteDeletion(int32_t position, int32_t count) {
  if (g_undo_recording && count > 0) RecordDeletion(position, count);
}

// A page boundary: forgets every step, to be undone and to be redone.
void EndUndoHistory();
