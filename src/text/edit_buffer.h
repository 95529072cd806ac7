// The edit buffer: the text being edited, kept as one gap buffer.
//
// One block from the heap holds, from the bottom up: the text before the
// gap, the gap (free space), the text after the gap, and the read reserve
// (free space after the text, where input lines are read so a page is
// appended without touching the gap). The pointer is a position of its
// own: moving it moves no text. The gap moves only when the text changes,
// to where it changes: an insertion or deletion away from the gap first
// carries the characters between across it. Two kinds of change at the end
// of the text leave the gap where it is: an insertion at the end appends
// into the read reserve, and a deletion that reaches the end gives its
// characters back to the reserve. So edits at two distant places, one of
// them the end, cost only the bytes they touch.
//
// The boundaries are offsets from the block's first byte, never addresses,
// so the block may move when it grows. Text positions run from 0 (before
// the first character) to Z (after the last) and are 32-bit signed: the
// buffer never holds more than 2147483647 characters.
#pragma once

#include <cstdint>
#include <span>

#include "platform/test_hooks.h"

struct EditBuffer {
  uint8_t* block = nullptr;     // the allocation; "buffer start", where position 0 lies
  int64_t gap_start = 0;        // first byte of the gap; also the position the gap lies at
  int64_t gap_end = -1;         // last byte of the gap; gap_start - 1 when the gap is empty
  int64_t text_end = -1;        // last byte of the text; gap_end when nothing follows the gap
  int64_t allocation_end = -1;  // last byte of the block; the read reserve is text_end+1..allocation_end
  int32_t pointer = 0;          // the pointer, 0..Z; independent of the gap
  // The text differs from what was read or last written whole: set by
  // every insertion and deletion, and by text read from a FIFO or pipe
  // (which is nowhere else once read); cleared when the buffer is emptied
  // and when its whole text is written to an output. Set and cleared only
  // through the routines below; the files layer's HoldsUnsavedWork reads it.
  bool text_changed = false;
  uint64_t version = 0;  // counts every change of the text, reads and clearing included
  // The lowest position where the text changed since the live view last
  // looked (it sets this back to kUnchanged): what lies before it is as
  // the view last saw it.
  int32_t changed_from = 0;
  // The line terminators in the text, kept only while counting_lines is
  // set (the live view numbers lines from either end of the text); each
  // change then counts the terminators of what it inserts or deletes.
  bool counting_lines = false;
  int64_t line_terminators = 0;
};
inline constexpr int32_t kUnchanged = INT32_MAX;
extern EditBuffer g_buffer;

#ifdef KUV_TEST_HOOKS
// Test support: use these sizes from now on (a test hook,
// platform/test_hooks.h) and start a fresh empty buffer with them.
// ResetEditorState goes back to kNormalBufferSizes.
[[nodiscard]] int UseBufferSizesForTesting(const BufferSizes& sizes);
#endif

// Allocates the empty buffer with the current sizes (freeing any earlier
// one). MEM on failure, and the earlier buffer is then kept.
[[nodiscard]] int InitEditBuffer();
// Frees the block (at exit).
void FreeEditBuffer();

// --- Reading the buffer ---
inline int64_t GapSize() { return g_buffer.gap_end - g_buffer.gap_start + 1; }
inline int32_t BufferPointer() { return g_buffer.pointer; }
// The position the gap lies at: the characters before it are 0..GapPosition()-1.
inline int32_t GapPosition() { return static_cast<int32_t>(g_buffer.gap_start); }
inline int32_t TextLength() {
  return static_cast<int32_t>(g_buffer.gap_start + (g_buffer.text_end - g_buffer.gap_end));
}
inline int64_t ReadReserveSize() { return g_buffer.allocation_end - g_buffer.text_end; }
// The character at position p, 0 <= p < Z.
inline uint8_t CharacterAt(int32_t p) {
  return p < g_buffer.gap_start ? g_buffer.block[p] : g_buffer.block[p + GapSize()];
}
// The text as its two contiguous halves: positions 0..GapPosition()-1,
// and GapPosition()..Z-1. The pointer may lie in either. Valid until the
// buffer next changes.
inline std::span<const uint8_t> TextBeforeGap() {
  return {g_buffer.block, static_cast<size_t>(g_buffer.gap_start)};
}
inline std::span<const uint8_t> TextAfterGap() {
  return {g_buffer.block + g_buffer.gap_end + 1, static_cast<size_t>(g_buffer.text_end - g_buffer.gap_end)};
}
// The characters at positions from..to-1 (0 <= from <= to <= Z) as the
// piece before the gap and the piece after it; either may be empty. Valid
// until the buffer next changes.
struct TextPieces {
  std::span<const uint8_t> before_gap;
  std::span<const uint8_t> after_gap;
};
TextPieces TextBetween(int32_t from, int32_t to);
// Copies the characters at positions from..to-1 (0 <= from <= to <= Z) to
// destination, across the gap when they straddle it.
void CopyText(int32_t from, int32_t to, uint8_t* destination);

// --- Changing the buffer ---

// Inserts count bytes at the pointer, which ends after them; sets the last
// string length to -count. At the end of the text with the gap elsewhere
// the bytes are appended into the read reserve; anywhere else the gap is
// moved to the pointer first and filled. MEM when the buffer cannot grow
// or would pass max_text; then the text is unchanged. The source must not
// lie inside the edit buffer (growth may move it).
[[nodiscard]] int InsertText(const uint8_t* source, int32_t count);
// Makes sure count more characters can be inserted at the pointer, so that
// a command inserting several pieces fails before the first or not at all.
// The room holds as well when k characters just before the pointer are
// deleted first and count + k are then inserted: a replacement asks only
// for what the text grows by (nothing when count <= 0). MEM as InsertText.
[[nodiscard]] int MakeInsertRoom(int64_t count);
// Makes sure that insertions of count characters in all, at any positions
// and in any order (with any deletions between them), need no more memory:
// the gap and the read reserve each hold count bytes. Undo uses it to put
// back a string's changes all or not at all. MEM with the text unchanged.
[[nodiscard]] int MakeScatteredInsertRoom(int64_t count);
// Makes the gap hold at least count bytes, wherever it lies (used by
// InsertText). MEM on failure; the text is then unchanged, though reserve
// may have moved to the gap.
[[nodiscard]] int EnlargeGap(int64_t count);
// Moves the gap to position p (0 <= p <= Z), carrying the characters
// between across it; the pointer stays. The changes do this themselves;
// tests use it to put the gap where they want it.
void PlaceGap(int32_t p);
// Before an input line is read: trims the gap to gap_slack and makes sure
// the read reserve holds at least reserve_floor bytes. Returns false (the
// memory-full signal, nothing reported) when the buffer cannot grow or the
// text already holds max_text characters. coming, when given, tells how
// much more text the page being read is expected to bring; it is asked
// only when the heap must really grow the block. It changes no size and no
// step of the growth, but the heap is asked to make room for all of it at
// that step, so that the steps after it cost nothing.
[[nodiscard]] bool MakeReadRoom(int64_t (*coming)() = nullptr);
// The read reserve, where the file layer reads the next line; at most
// ReadRoom() bytes may be stored there. CommitReadText(count) then makes
// the count bytes stored part of the text, after its end.
inline uint8_t* ReadReserve() { return g_buffer.block + g_buffer.text_end + 1; }
int64_t ReadRoom();
void CommitReadText(int64_t count);
// Takes back the text after position keep that was read after the gap
// (the page read past a kept one, a file read into a register): it goes
// back to the read reserve, as if it had not been read.
void TakeBackReadText(int32_t keep);
// Empties the buffer (Y, EY, P, EC): the whole text becomes gap.
void ClearEditBuffer();
// The whole text has gone to an output: it is no longer changed since it
// was last written.
inline void MarkTextWritten() { g_buffer.text_changed = false; }
// The text holds what exists nowhere else though no command changed it
// (read from a FIFO, or written only to an output that was thrown away).
inline void MarkTextUnsaved() { g_buffer.text_changed = true; }

// Copies count bytes; the areas may overlap. The one overlap-safe move of
// the whole program.
void MoveBlock(int64_t count, const uint8_t* source, uint8_t* destination);

// The distance from the pointer to the start of the line n lines away:
// n > 0 forward past the nth line terminator (or to Z), n <= 0 back to the
// start of the line -n lines before the pointer's (or to 0). LF, VT and FF
// end lines; CR is an ordinary character.
int32_t LineOffset(int32_t n);
// The same from any position 0..Z instead of the pointer.
int32_t LineOffsetFrom(int32_t position, int32_t n);
// The line terminators among the characters at positions from..to-1.
int64_t CountLineTerminators(int32_t from, int32_t to);
// Starts keeping line_terminators (counting the whole text once), or stops.
void CountLinesFromNowOn(bool on);

// Moves the pointer by k; the caller guarantees 0 <= pointer + k <= Z.
// The gap stays where it is: no text moves.
void MovePointerBy(int32_t k);
// Deletes -k characters before the pointer (k < 0) or k after it; the
// pointer ends at the start of what went. The caller checks the bounds.
void DeleteAtPointer(int32_t k);
// Deletes the characters at positions from..to-1 (0 <= from <= to <= Z);
// the pointer ends at from.
void DeleteRange(int32_t from, int32_t to);
