#include "text/edit_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/char_class.h"
#include "common/characters.h"
#include "common/status.h"
#include "interpreter/errors.h"
#include "platform/memory.h"
#include "text/last_string.h"
#include "text/undo_record.h"

EditBuffer g_buffer{};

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
// refuses. Offsets need no fixing when the block moves. expected, when
// larger, is the size that later growth is likely to reach.
bool GrowBlock(int64_t new_size, int64_t expected = 0) {
  if (new_size > UINT32_MAX) return false;
  void* grown = ZReallocateToward(g_buffer.block, static_cast<uint32_t>(new_size),
                                  static_cast<uint64_t>(std::max(expected, new_size)));
  if (grown == nullptr) return false;
  g_buffer.block = static_cast<uint8_t*>(grown);
  return true;
}

int64_t BlockSize() { return g_buffer.allocation_end + 1; }

// Grows the block for shortfall more bytes of free space, and as much
// again as the slack, or an eighth of the block when that is more: each
// growth of the gap moves the text after it, and each growth may copy the
// block, so a large text grows in proportion and a run of insertions
// costs only its own bytes. If the heap refuses the larger block, the
// smaller one is tried. *grown is the number of bytes added at the top.
bool GrowForInsertion(int64_t shortfall, int64_t* grown) {
  int64_t need = shortfall + std::max<int64_t>(BufferSizesInUse().gap_slack, BlockSize() / 8);
  if (!GrowBlock(BlockSize() + need)) {
    const int64_t least = shortfall + BufferSizesInUse().gap_slack;
    if (least == need || !GrowBlock(BlockSize() + least)) return false;
    need = least;
  }
  g_buffer.allocation_end += need;
  *grown = need;
  return true;
}

// An insertion at the pointer goes into the read reserve, after the text:
// the pointer is at the end and the gap lies elsewhere.
bool InsertionAppends() { return g_buffer.pointer == TextLength() && g_buffer.gap_start != g_buffer.pointer; }

// Makes room for count (> 0) more characters at the pointer: in the read
// reserve for an append, else in the gap, moved to the pointer. With
// for_later an append leaves the reserve its floor as well, so that the
// room outlasts a deletion just before the pointer that brings the gap to
// the end (the gap then takes the reserve beyond the floor).
int MakeRoomAtPointer(int64_t count, bool for_later) {
  if (TextLength() + count > BufferSizesInUse().max_text) return ReportError(Err::MEM);
  if (InsertionAppends()) {
    const int64_t wanted = count + (for_later ? BufferSizesInUse().reserve_floor : 0);
    if (wanted <= ReadReserveSize()) return kSuccess;
    int64_t grown = 0;
    if (!GrowForInsertion(wanted - ReadReserveSize(), &grown)) return ReportError(Err::MEM);
    return kSuccess;
  }
  PlaceGap(g_buffer.pointer);
  if (count > GapSize()) return EnlargeGap(count);
  return kSuccess;
}

// Deletes the characters at positions from..to-1 (from < to), moving the
// gap only as far as the nearer end of them; the pointer ends at from.
void DeletePositions(int32_t from, int32_t to) {
  EditBuffer& b = g_buffer;
  if (from < b.changed_from) b.changed_from = from;
  if (b.counting_lines) b.line_terminators -= CountLineTerminators(from, to);
  const int64_t count = to - from;
  if (b.gap_start <= from) {
    if (to == TextLength() && b.gap_start < from) {
      // The end of the text goes back to the read reserve; the gap stays.
      b.text_end -= count;
    } else {
      PlaceGap(from);
      b.gap_end += count;
    }
  } else if (b.gap_start >= to) {
    PlaceGap(to);
    b.gap_start -= count;
  } else {
    // The characters hold the gap: they simply join it.
    b.gap_end += to - b.gap_start;
    b.gap_start = from;
  }
  b.pointer = from;
}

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
      static_cast<int64_t>(BufferSizesInUse().initial_gap) + BufferSizesInUse().initial_reserve;
  void* block = size > 0 && size <= UINT32_MAX ? ZAllocate(static_cast<uint32_t>(size)) : nullptr;
  if (block == nullptr) return ReportError(Err::MEM);
  ZFree(g_buffer.block);
  g_buffer = EditBuffer{};
  g_buffer.block = static_cast<uint8_t*>(block);
  g_buffer.gap_end = BufferSizesInUse().initial_gap - 1;
  g_buffer.text_end = g_buffer.gap_end;
  g_buffer.allocation_end = size - 1;
  EndUndoHistory();
  return kSuccess;
}

void FreeEditBuffer() {
  EndUndoHistory();
  ZFree(g_buffer.block);
  g_buffer = EditBuffer{};
}

#ifdef KUV_TEST_HOOKS
int UseBufferSizesForTesting(const BufferSizes& sizes) {
  g_test_sizes.buffer = sizes;
  return InitEditBuffer();
}
#endif

TextPieces TextBetween(int32_t from, int32_t to) {
  const int32_t gap = GapPosition();
  TextPieces pieces;
  if (from < gap) {
    const int32_t end = std::min(to, gap);
    pieces.before_gap = {g_buffer.block + from, static_cast<size_t>(end - from)};
    from = end;
  }
  if (from < to) {
    pieces.after_gap = {g_buffer.block + from + GapSize(), static_cast<size_t>(to - from)};
  }
  return pieces;
}

void CopyText(int32_t from, int32_t to, uint8_t* destination) {
  const TextPieces pieces = TextBetween(from, to);
  MoveBlock(static_cast<int64_t>(pieces.before_gap.size()), pieces.before_gap.data(), destination);
  MoveBlock(static_cast<int64_t>(pieces.after_gap.size()), pieces.after_gap.data(),
            destination + pieces.before_gap.size());
}

int InsertText(const uint8_t* source, int32_t count) {
  SetLastString(count);
  if (count <= 0) return kSuccess;
  if (MakeRoomAtPointer(count, false) != kSuccess) return kFailure;
  if (InsertionAppends()) {
    MoveBlock(count, source, ReadReserve());
    g_buffer.text_end += count;
  } else {
    MoveBlock(count, source, g_buffer.block + g_buffer.gap_start);
    g_buffer.gap_start += count;
  }
  g_buffer.pointer += count;
  g_buffer.text_changed = true;
  ++g_buffer.version;
  if (BufferPointer() - count < g_buffer.changed_from) g_buffer.changed_from = BufferPointer() - count;
  if (g_buffer.counting_lines) {
    g_buffer.line_terminators += CountLineTerminators(BufferPointer() - count, BufferPointer());
  }
  NoteInsertion(BufferPointer() - count, count);
  return kSuccess;
}

int MakeInsertRoom(int64_t count) {
  // A text that grows by nothing needs no room: a deletion before the
  // pointer leaves at least as much as it removed, where it removed it.
  if (count <= 0) return kSuccess;
  return MakeRoomAtPointer(count, true);
}

int MakeScatteredInsertRoom(int64_t count) {
  // Insertions at the end go into the read reserve while the gap lies
  // elsewhere, and deletions only add to the gap or the reserve.
  const int64_t gap_short = std::max<int64_t>(0, count - GapSize());
  const int64_t reserve_short = std::max<int64_t>(0, count - ReadReserveSize());
  if (gap_short + reserve_short == 0) return kSuccess;
  if (!GrowBlock(BlockSize() + gap_short + reserve_short)) return ReportError(Err::MEM);
  g_buffer.allocation_end += gap_short + reserve_short;
  if (gap_short > 0) ShiftTextAfterGap(gap_short);
  return kSuccess;
}

int EnlargeGap(int64_t count) {
  const int64_t floor = BufferSizesInUse().reserve_floor;
  // Reserve beyond the floor goes to the gap first; reading wins it back.
  if (ReadReserveSize() > floor) ShiftTextAfterGap(ReadReserveSize() - floor);
  if (GapSize() >= count) return kSuccess;
  int64_t grown = 0;
  if (!GrowForInsertion(count - GapSize(), &grown)) return ReportError(Err::MEM);
  ShiftTextAfterGap(grown);
  return kSuccess;
}

void PlaceGap(int32_t p) {
  EditBuffer& b = g_buffer;
  const int64_t distance = p - b.gap_start;
  // An empty gap moves without moving a byte.
  if (distance != 0 && GapSize() > 0) {
    if (distance > 0) {
      MoveBlock(distance, b.block + b.gap_end + 1, b.block + b.gap_start);
    } else {
      MoveBlock(-distance, b.block + p, b.block + b.gap_end + 1 + distance);
    }
  }
  b.gap_start += distance;
  b.gap_end += distance;
}

bool MakeReadRoom(int64_t (*coming)()) {
  const int64_t slack = BufferSizesInUse().gap_slack;
  const int64_t floor = BufferSizesInUse().reserve_floor;
  if (GapSize() > slack) ShiftTextAfterGap(-(GapSize() - slack));
  if (ReadReserveSize() < floor) {
    const int64_t new_size = BlockSize() + (floor - ReadReserveSize()) + slack;
    // Each later step of the page leaves floor + slack after the text read
    // by then, which is at most all that is coming (and the most text the
    // buffer may hold): no step asks for more than this.
    int64_t expected = new_size;
    if (coming != nullptr && static_cast<int64_t>(ZCapacity(g_buffer.block)) < new_size) {
      const int64_t left = std::max<int64_t>(0, int64_t{BufferSizesInUse().max_text} - TextLength());
      expected += std::clamp<int64_t>(coming(), 0, left);
    }
    if (!GrowBlock(new_size, expected)) return false;
    g_buffer.allocation_end = new_size - 1;
  }
  // A text at its largest is full as well.
  return ReadRoom() > 0;
}

int64_t ReadRoom() {
  const int64_t left = static_cast<int64_t>(BufferSizesInUse().max_text) - TextLength();
  const int64_t reserve = ReadReserveSize();
  return left < reserve ? left : reserve;
}

void CommitReadText(int64_t count) {
  g_buffer.text_end += count;
  if (count != 0) ++g_buffer.version;
  if (count > 0 && TextLength() - count < g_buffer.changed_from) {
    g_buffer.changed_from = static_cast<int32_t>(TextLength() - count);
  }
  if (g_buffer.counting_lines && count > 0) {
    g_buffer.line_terminators +=
        CountLineTerminators(static_cast<int32_t>(TextLength() - count), TextLength());
  }
}

void TakeBackReadText(int32_t keep) {
  if (g_buffer.counting_lines) g_buffer.line_terminators -= CountLineTerminators(keep, TextLength());
  g_buffer.text_end -= TextLength() - keep;
}

void ClearEditBuffer() {
  g_buffer.gap_start = 0;
  g_buffer.gap_end = g_buffer.text_end;
  g_buffer.pointer = 0;
  g_buffer.text_changed = false;
  ++g_buffer.version;
  g_buffer.changed_from = 0;
  g_buffer.line_terminators = 0;
  EndUndoHistory();
}

void MoveBlock(int64_t count, const uint8_t* source, uint8_t* destination) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

int32_t LineOffset(int32_t n) { return LineOffsetFrom(g_buffer.pointer, n); }

int64_t CountLineTerminators(int32_t from, int32_t to) {
  int64_t n = 0;
  const TextPieces pieces = TextBetween(from, to);
  for (const auto piece : {pieces.before_gap, pieces.after_gap}) {
    // LF, VT and FF are 10, 11 and 12: one unsigned compare each, summed
    // in blocks of a fixed length that the compiler turns into whole
    // vector compares.
    const uint8_t* p = piece.data();
    const uint8_t* end = p + piece.size();
    constexpr int kBlock = 240;
    for (; end - p >= kBlock; p += kBlock) {
      uint8_t in_block = 0;
      for (int i = 0; i < kBlock; ++i) {
        in_block = static_cast<uint8_t>(in_block + (static_cast<uint8_t>(p[i] - kLineFeed) < 3));
      }
      n += in_block;
    }
    for (; p < end; ++p) n += IsLineTerminator(*p) ? 1 : 0;
  }
  return n;
}

void CountLinesFromNowOn(bool on) {
  if (on && !g_buffer.counting_lines) g_buffer.line_terminators = CountLineTerminators(0, TextLength());
  g_buffer.counting_lines = on;
}

int32_t LineOffsetFrom(int32_t pointer, int32_t n) {
  if (n > 0) {
    // Forward from the pointer, through the text on each side of the gap.
    const TextPieces pieces = TextBetween(pointer, TextLength());
    int32_t passed = 0;
    for (const auto piece : {pieces.before_gap, pieces.after_gap}) {
      const uint8_t* begin = piece.data();
      const uint8_t* end = begin + piece.size();
      for (const uint8_t* p = begin; p < end;) {
        const uint8_t* t = FindTerminatorForward(p, end);
        if (t == end) break;
        p = t + 1;
        if (--n == 0) return passed + static_cast<int32_t>(p - begin);
      }
      passed += static_cast<int32_t>(piece.size());
    }
    return passed;
  }
  // Back from the pointer: the text after the gap first.
  const TextPieces pieces = TextBetween(0, pointer);
  int64_t wanted = n;  // counts up to 1; the 64 bits keep -n + 1 in range
  int32_t passed = 0;
  for (const auto piece : {pieces.after_gap, pieces.before_gap}) {
    const uint8_t* begin = piece.data();
    const uint8_t* end = begin + piece.size();
    for (const uint8_t* p = end; p > begin;) {
      const uint8_t* t = FindTerminatorBackward(begin, p);
      if (t == nullptr) break;
      if (++wanted == 1) return passed - static_cast<int32_t>(end - (t + 1));
      p = t;
    }
    passed -= static_cast<int32_t>(piece.size());
  }
  return passed;
}

void MovePointerBy(int32_t k) { g_buffer.pointer += k; }

void DeleteAtPointer(int32_t k) {
  const int32_t pointer = g_buffer.pointer;
  NoteDeletion(k < 0 ? pointer + k : pointer, k < 0 ? -k : k);
  if (k != 0) {
    g_buffer.text_changed = true;
    ++g_buffer.version;
  }
  if (k < 0) {
    DeletePositions(pointer + k, pointer);
  } else if (k > 0) {
    DeletePositions(pointer, pointer + k);
  }
}

void DeleteRange(int32_t from, int32_t to) {
  NoteDeletion(from, to - from);
  g_buffer.text_changed = true;
  ++g_buffer.version;
  DeletePositions(from, to);
}
