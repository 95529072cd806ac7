#include "text/edit_buffer.h"

#include <algorithm>
#include <cstring>

#include "interpreter/char_class.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "platform/memory.h"
#include "text/undo.h"

EditBuffer g_buffer = {nullptr, 0, -1, -1, -1, 0, -1, 0, 0};
int32_t g_last_string_length = 0;
BufferSizes g_buffer_sizes = kNormalBufferSizes;

namespace {

// The text after the gap, in bytes.
int64_t TextAfterGapSize() { return g_buffer.text_end - g_buffer.gap_end; }

// Moves the text after the gap by delta bytes (up when positive), carrying
// gap end and text end with it.
void ShiftTextAfterGap(int64_t delta) {
  uint8_t* from = g_buffer.block + g_buffer.gap_end + 1;
  MoveBlock(TextAfterGapSize(), from, from + delta);
  g_buffer.gap_end += delta;
  g_buffer.text_end += delta;
}

// Grows the block to new_size bytes; false (nothing changed) when the heap
// refuses. Offsets need no fixing when the block moves.
bool GrowBlock(int64_t new_size) {
  if (new_size > UINT32_MAX) return false;
  void* grown = ZReallocate(g_buffer.block, static_cast<uint32_t>(new_size));
  if (grown == nullptr) return false;
  g_buffer.block = static_cast<uint8_t*>(grown);
  return true;
}

int64_t BlockSize() { return g_buffer.allocation_end + 1; }

// Line terminators are LF, VT and FF (10, 11, 12). Words of eight bytes are
// tested at once; a word that holds one is searched byte by byte through
// the class table.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = kOnes * 0x7F;
constexpr uint64_t kHigh = kOnes * 0x80;

// Nonzero when some byte b of word has 9 < b < 13; exact, with no carries
// between bytes.
inline uint64_t HasTerminator(uint64_t word) {
  const uint64_t low = word & kLow7;
  return (kOnes * (127 + 13) - low) & ~word & (low + kOnes * (127 - 9)) & kHigh;
}

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first line terminator in [p, end), or end.
const uint8_t* FindTerminatorForward(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    while (end - p >= 8 && !HasTerminator(LoadWord(p))) p += 8;
    const uint8_t* stop = end - p >= 8 ? p + 8 : end;
    for (; p < stop; ++p) {
      if (IsLineTerminator(*p)) return p;
    }
    if (p == end) return end;
  }
}

// The last line terminator in [begin, p), or nullptr.
const uint8_t* FindTerminatorBackward(const uint8_t* begin, const uint8_t* p) {
  for (;;) {
    while (p - begin >= 8 && !HasTerminator(LoadWord(p - 8))) p -= 8;
    const uint8_t* stop = p - begin >= 8 ? p - 8 : begin;
    while (p > stop) {
      --p;
      if (IsLineTerminator(*p)) return p;
    }
    if (p == begin) return nullptr;
  }
}

}  // namespace

int InitEditBuffer() {
  const int64_t size =
      static_cast<int64_t>(g_buffer_sizes.initial_gap) + g_buffer_sizes.initial_reserve;
  void* block = size > 0 && size <= UINT32_MAX ? ZAllocate(static_cast<uint32_t>(size)) : nullptr;
  if (block == nullptr) return ReportError(Err::MEM);
  ZFree(g_buffer.block);
  g_buffer = EditBuffer{};
  g_buffer.block = static_cast<uint8_t*>(block);
  g_buffer.gap_start = 0;
  g_buffer.gap_end = g_buffer_sizes.initial_gap - 1;
  g_buffer.text_end = g_buffer.gap_end;
  g_buffer.allocation_end = size - 1;
  g_buffer.range_end = -1;
  EndUndoHistory();
  return kSuccess;
}

void FreeEditBuffer() {
  EndUndoHistory();
  ZFree(g_buffer.block);
  g_buffer = EditBuffer{nullptr, 0, -1, -1, -1, 0, -1, 0, 0};
}

int UseBufferSizesForTesting(const BufferSizes& sizes) {
  g_buffer_sizes = sizes;
  return InitEditBuffer();
}

void CopyText(int32_t from, int32_t to, uint8_t* destination) {
  const int32_t pointer = BufferPointer();
  if (from < pointer) {
    const int32_t before = (to < pointer ? to : pointer) - from;
    MoveBlock(before, g_buffer.block + from, destination);
    destination += before;
    from += before;
  }
  if (from < to) MoveBlock(to - from, g_buffer.block + from + GapSize(), destination);
}

int InsertText(const uint8_t* source, int32_t count) {
  g_last_string_length = -count;
  if (count <= 0) return kSuccess;
  if (MakeInsertRoom(count) != kSuccess) return kFailure;
  MoveBlock(count, source, g_buffer.block + g_buffer.gap_start);
  g_buffer.gap_start += count;
  NoteInsertion(BufferPointer() - count, count);
  return kSuccess;
}

int MakeInsertRoom(int64_t count) {
  if (TextLength() + count > g_buffer_sizes.max_text) return ReportError(Err::MEM);
  if (count > GapSize()) return EnlargeGap(count);
  return kSuccess;
}

int EnlargeGap(int64_t count) {
  const int64_t floor = g_buffer_sizes.reserve_floor;
  // Reserve beyond the floor goes to the gap first; reading wins it back.
  if (ReadReserveSize() > floor) ShiftTextAfterGap(ReadReserveSize() - floor);
  if (GapSize() >= count) return kSuccess;
  // The gap grows by the slack, or by an eighth of the block when that is
  // more: every growth moves the text after the gap, so a large text grows
  // in proportion and a run of insertions costs only its own bytes. If the
  // heap refuses the larger block, the smaller one is tried.
  const int64_t shortfall = count - GapSize();
  int64_t need = shortfall + std::max<int64_t>(g_buffer_sizes.gap_slack, BlockSize() / 8);
  if (!GrowBlock(BlockSize() + need)) {
    const int64_t least = shortfall + g_buffer_sizes.gap_slack;
    if (least == need || !GrowBlock(BlockSize() + least)) return ReportError(Err::MEM);
    need = least;
  }
  g_buffer.allocation_end += need;
  ShiftTextAfterGap(need);
  return kSuccess;
}

bool MakeReadRoom() {
  const int64_t slack = g_buffer_sizes.gap_slack;
  const int64_t floor = g_buffer_sizes.reserve_floor;
  if (GapSize() > slack) ShiftTextAfterGap(-(GapSize() - slack));
  if (ReadReserveSize() < floor) {
    const int64_t new_size = BlockSize() + (floor - ReadReserveSize()) + slack;
    if (!GrowBlock(new_size)) return false;
    g_buffer.allocation_end = new_size - 1;
  }
  // A text at its largest is full as well.
  return ReadRoom() > 0;
}

int64_t ReadRoom() {
  const int64_t left = static_cast<int64_t>(g_buffer_sizes.max_text) - TextLength();
  const int64_t reserve = ReadReserveSize();
  return left < reserve ? left : reserve;
}

void CommitReadText(int64_t count) { g_buffer.text_end += count; }

void ClearEditBuffer() {
  g_buffer.gap_start = 0;
  g_buffer.gap_end = g_buffer.text_end;
  EndUndoHistory();
}

void MoveBlock(int64_t count, const uint8_t* source, uint8_t* destination) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

int32_t LineOffset(int32_t n) {
  if (n > 0) {
    const uint8_t* begin = g_buffer.block + g_buffer.gap_end + 1;
    const uint8_t* end = g_buffer.block + g_buffer.text_end + 1;
    const uint8_t* p = begin;
    while (n > 0) {
      const uint8_t* t = FindTerminatorForward(p, end);
      if (t == end) return static_cast<int32_t>(end - begin);
      p = t + 1;
      --n;
    }
    return static_cast<int32_t>(p - begin);
  }
  const uint8_t* begin = g_buffer.block;
  const uint8_t* p = g_buffer.block + g_buffer.gap_start;
  int64_t wanted = n;  // counts up to 1; the 64 bits keep -n + 1 in range
  while (wanted <= 0) {
    const uint8_t* t = FindTerminatorBackward(begin, p);
    if (t == nullptr) {
      p = begin;
      break;
    }
    if (++wanted == 1) {
      p = t + 1;
      break;
    }
    p = t;
  }
  return static_cast<int32_t>((p - begin) - g_buffer.gap_start);
}

void MoveGap(int32_t k) {
  uint8_t* block = g_buffer.block;
  if (k > 0) {
    MoveBlock(k, block + g_buffer.gap_end + 1, block + g_buffer.gap_start);
    g_buffer.gap_start += k;
    g_buffer.gap_end += k;
  } else if (k < 0) {
    g_buffer.gap_start += k;
    g_buffer.gap_end += k;
    MoveBlock(-static_cast<int64_t>(k), block + g_buffer.gap_start, block + g_buffer.gap_end + 1);
  }
}

int MovePointer(int64_t k) {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers = static_cast<uint8_t>(g_cmd.modifiers & ~kColon);
  const int64_t target = BufferPointer() + k;
  const bool ok = target >= 0 && target <= TextLength();
  if (ok) MoveGap(static_cast<int32_t>(k));
  if (colon) return PushOperand(ok ? -1 : 0);
  if (!ok) return ReportErrorWithCharacter(Err::POP, CurrentCharacter());
  ConsumeArguments();
  return kSuccess;
}

void DeleteAtPointer(int32_t k) {
  NoteDeletion(k < 0 ? BufferPointer() + k : BufferPointer(), k < 0 ? -k : k);
  if (k < 0) {
    g_buffer.gap_start += k;
  } else {
    g_buffer.gap_end += k;
  }
}

int ResolveRange(std::string_view name, int32_t m, int32_t n) {
  if (m < 0) return ReportError(Err::NCA);
  if (n < 0) return ReportErrorWithString(Err::POP, name);
  if (m > n) {
    const int32_t t = m;
    m = n;
    n = t;
  }
  // m >= Z refuses an empty range at Z as well; callers that accept m = n
  // do not ask.
  if (n > TextLength() || m >= TextLength()) return ReportErrorWithString(Err::POP, name);
  const int32_t pointer = BufferPointer();
  g_buffer.range_start = m + (m >= pointer ? GapSize() : 0);
  g_buffer.range_end = static_cast<int64_t>(n) - 1 + (n - 1 >= pointer ? GapSize() : 0);
  g_buffer.range_from = m;
  g_buffer.range_to = n;
  return kSuccess;
}

void DeleteRange() {
  NoteDeletion(g_buffer.range_from, g_buffer.range_to - g_buffer.range_from);
  EditBuffer& b = g_buffer;
  if (b.range_start < b.gap_start && b.gap_end < b.range_end) {
    // The range holds the gap: it simply joins it.
    b.gap_start = b.range_start;
    b.gap_end = b.range_end;
  } else if (b.range_end < b.gap_start) {
    // (Tested against the gap's start: with an empty gap its end lies just
    // below it, and a range ending at the pointer is still before it.)
    // Before the gap: the characters between the range and the pointer
    // move up behind the gap, and the range joins the gap.
    const int64_t between = (b.gap_start - 1) - b.range_end;
    b.gap_start -= between;
    b.gap_end -= between;
    MoveBlock(between, b.block + b.gap_start, b.block + b.gap_end + 1);
    b.gap_start = b.range_start;
  } else {
    // After the gap: the characters between the pointer and the range
    // move down in front of the gap.
    const int64_t between = b.range_start - (b.gap_end + 1);
    MoveBlock(between, b.block + b.gap_end + 1, b.block + b.gap_start);
    b.gap_start += between;
    b.gap_end = b.range_end;
  }
}
