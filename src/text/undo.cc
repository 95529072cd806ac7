#include "text/undo.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/test_hooks.h"
#include "text/edit_buffer.h"
#include "text/last_string.h"

bool g_undo_recording = true;

namespace {

// One change in text positions: at position, `deleted` bytes were taken
// out (kept in the step's bytes) and then `inserted` bytes put in. A run of
// insertions and deletions that continue one another is kept as one change.
struct UndoChange {
  int32_t position;
  int32_t deleted;
  int32_t inserted;
};

// A change at position continues the last change when it starts where the
// text the last change put in ends: an insertion there adds to what it put
// in, a deletion there to what it took out.
inline bool ContinuesChange(const UndoChange& last, int32_t position) {
  return position == last.position + last.inserted;
}

// A deletion of count bytes at position takes out only text the last change
// put in: that text was never in the history's texts, so nothing is kept.
inline bool TakesBackInserted(const UndoChange& last, int32_t position, int32_t count) {
  return position >= last.position &&
         static_cast<int64_t>(position) + count <= static_cast<int64_t>(last.position) + last.inserted;
}

// A step: its changes and kept bytes are the last change_count changes and
// the last byte_count bytes of its log at the time it is the newest, so
// dropping the oldest step needs no offsets fixed.
struct UndoStep {
  int64_t change_count;
  int64_t byte_count;
  int32_t pointer;  // the pointer to put back when the step is taken back
};

// A heap array that grows at the end and drops items at the front. The
// dropped front is reused once it is as large as what is left.
template <typename T>
struct Pile {
  T* items = nullptr;
  int64_t begin = 0;     // the first live item: those before it are dropped
  int64_t end = 0;       // one past the last item
  int64_t capacity = 0;  // items the block holds

  int64_t Live() const { return end - begin; }

  // Room for `more` items at the end; false (nothing changed) when the heap
  // refuses.
  bool Reserve(int64_t more) { return end + more <= capacity || Grow(more); }
  [[gnu::noinline]] bool Grow(int64_t more) {
    if (begin > 0 && begin >= Live()) {
      MoveBlock(Live() * static_cast<int64_t>(sizeof(T)), reinterpret_cast<uint8_t*>(items + begin),
                reinterpret_cast<uint8_t*>(items));
      end -= begin;
      begin = 0;
      if (end + more <= capacity) return true;
    }
    const int64_t most = UINT32_MAX / static_cast<int64_t>(sizeof(T));
    const int64_t needed = end + more;
    if (needed > most) return false;
    const int64_t grown = std::min(most, std::max({needed, capacity * 2, int64_t{64}}));
    void* block = ZReallocate(items, static_cast<uint32_t>(grown * static_cast<int64_t>(sizeof(T))));
    if (block == nullptr) return false;
    items = static_cast<T*>(block);
    capacity = grown;
    return true;
  }
  void Free() {
    ZFree(items);
    *this = Pile{};
  }
};

struct UndoLog {
  Pile<UndoChange> changes;
  Pile<uint8_t> bytes;
  Pile<UndoStep> steps;

  bool Empty() const { return steps.Live() == 0; }
  int64_t Recorded() const {
    return bytes.Live() + changes.Live() * static_cast<int64_t>(sizeof(UndoChange)) +
           steps.Live() * static_cast<int64_t>(sizeof(UndoStep));
  }
  UndoStep& Newest() { return steps.items[steps.end - 1]; }
  void DropOldest() {
    const UndoStep& oldest = steps.items[steps.begin];
    changes.begin += oldest.change_count;
    bytes.begin += oldest.byte_count;
    ++steps.begin;
    if (Empty()) Free();
  }
  void Free() {
    changes.Free();
    bytes.Free();
    steps.Free();
  }
};

struct UndoHistory {
  UndoLog undo;          // the steps FU takes back, newest last
  UndoLog redo;          // the steps -FU puts again, newest last
  bool open;             // the newest undo step is the running string's
  int32_t pointer;       // the pointer the next step opened will put back
  int64_t largest_text;  // the largest text seen since the history began (looked at as
                         // each string starts, at deletions that grow the arrays,
                         // and whenever the limit is checked)
  bool drop_told;        // the running string has told that it dropped old steps
};
UndoHistory g_history = {};

// The history is dropped: the running string records nothing more
// (g_undo_recording stays off until the next string or page boundary).
[[gnu::noinline, gnu::cold]] void DropHistory(const char* message) {
  g_history.undo.Free();
  g_history.redo.Free();
  g_history.open = false;
  g_undo_recording = false;
  ZDspMessage(message);
}

// The running string's step, opened at its first change (which also ends
// what -FU could put again); null when the history had to be dropped.
[[gnu::noinline]] UndoStep* StartStep() {
  UndoLog& undo = g_history.undo;
  if (!g_history.redo.Empty()) g_history.redo.Free();
  if (!undo.steps.Reserve(1)) {
    DropHistory(kUndoDroppedNoMemory);
    return nullptr;
  }
  undo.steps.items[undo.steps.end++] = UndoStep{0, 0, g_history.pointer};
  g_history.open = true;
  g_history.largest_text = std::max<int64_t>(g_history.largest_text, TextLength());
  return &undo.Newest();
}

inline UndoStep* OpenStep() { return g_history.open ? &g_history.undo.Newest() : StartStep(); }

// Copies the text at position..position+count-1; a few bytes on one side
// of the gap (a replacement's match) are copied in place.
inline void CopyDeletedText(int32_t position, int32_t count, uint8_t* destination) {
  const std::span<const uint8_t> before = TextBeforeGap();
  const auto start = static_cast<size_t>(position);
  const auto end = start + static_cast<size_t>(count);
  if (end <= before.size()) {
    std::memcpy(destination, before.data() + start, static_cast<size_t>(count));
  } else if (start >= before.size()) {
    std::memcpy(destination, TextAfterGap().data() + (start - before.size()), static_cast<size_t>(count));
  } else {
    CopyText(position, position + count, destination);
  }
}

// The newest change of the running string's step, or null.
UndoChange* LastChange(const UndoStep& step) {
  if (step.change_count == 0) return nullptr;
  return &g_history.undo.changes.items[g_history.undo.changes.end - 1];
}

bool AppendChange(UndoStep& step, UndoChange change) {
  Pile<UndoChange>& changes = g_history.undo.changes;
  if (!changes.Reserve(1)) return false;
  changes.items[changes.end++] = change;
  ++step.change_count;
  return true;
}

// Room for the change records and a few small steps beside the kept
// copies of the largest text.
constexpr int64_t kRecordSlack = 4096;

// The most the two logs may hold together: two copies of the largest text,
// since the largest single change (deleting the whole text, HK) and the
// step that puts it back each keep the whole text once one of them is
// undone, and the steps before them must survive that.
int64_t HistoryLimit() {
  g_history.largest_text = std::max<int64_t>(g_history.largest_text, TextLength());
  return std::max(UndoMinimumLimit(kUndoMinimumLimit), 2 * g_history.largest_text + kRecordSlack);
}

// Drops the oldest undo step; the first drop of a command string says so
// in one line (a string that drops many steps, one by one as it grows,
// tells it once).
void DropOldestUndoStep(const char* message) {
  g_history.undo.DropOldest();
  if (g_history.drop_told) return;
  g_history.drop_told = true;
  ZDspMessage(message);
}

// Drops the oldest steps while the history holds more than its limit; when
// the running string's step alone is too large, drops it all. (While a
// string records, the redo log is empty.)
void KeepWithinLimit() {
  const int64_t limit = HistoryLimit();
  UndoLog& undo = g_history.undo;
  while (undo.Recorded() > limit && undo.steps.Live() > 1) DropOldestUndoStep(kUndoOldestDropped);
  if (undo.Recorded() > limit) DropHistory(kUndoDroppedTooLarge);
}

// After the history grew: the limit is at least the minimum, so most
// records need no more than this comparison.
inline void CheckLimit() {
  if (g_history.undo.Recorded() > UndoMinimumLimit(kUndoMinimumLimit)) KeepWithinLimit();
}

[[gnu::noinline]] void RecordInsertionInGeneral(int32_t position, int32_t count) {
  UndoStep* step = OpenStep();
  if (step == nullptr) return;
  UndoChange* last = LastChange(*step);
  // Text that continues the last change extends it, and the history holds
  // no more than before.
  if (last != nullptr && ContinuesChange(*last, position)) {
    last->inserted += count;
    return;
  }
  if (!AppendChange(*step, UndoChange{position, 0, count})) {
    DropHistory(kUndoDroppedNoMemory);
    return;
  }
  CheckLimit();
}

[[gnu::noinline]] void RecordDeletionInGeneral(int32_t position, int32_t count) {
  UndoStep* step = OpenStep();
  if (step == nullptr) return;
  UndoChange* last = LastChange(*step);
  if (last != nullptr && TakesBackInserted(*last, position, count)) {
    last->inserted -= count;
    return;
  }
  // The text is at its largest before a deletion: the limit follows it
  // (here, where the history grows its arrays, when a string starts and
  // when the limit is checked, which is often enough for a bound).
  g_history.largest_text = std::max<int64_t>(g_history.largest_text, TextLength());
  Pile<uint8_t>& bytes = g_history.undo.bytes;
  if (!bytes.Reserve(count)) {
    DropHistory(kUndoDroppedNoMemory);
    return;
  }
  // The deleted bytes follow what the last change took out when the
  // deletion continues it; otherwise they start a change.
  if (last != nullptr && ContinuesChange(*last, position)) {
    last->deleted += count;
  } else if (!AppendChange(*step, UndoChange{position, count, 0})) {
    DropHistory(kUndoDroppedNoMemory);
    return;
  }
  CopyDeletedText(position, count, bytes.items + bytes.end);
  bytes.end += count;
  step->byte_count += count;
  CheckLimit();
}

}  // namespace

// The common cases first, without a call: text typed or put in right after
// the last insertion, and a deletion (a replacement's match) that starts a
// change of its own while the arrays have room.
void RecordInsertion(int32_t position, int32_t count) {
  UndoLog& undo = g_history.undo;
  if (g_history.open && undo.Newest().change_count > 0) {
    UndoChange& last = undo.changes.items[undo.changes.end - 1];
    if (ContinuesChange(last, position)) {
      last.inserted += count;
      return;
    }
  }
  RecordInsertionInGeneral(position, count);
}

void RecordDeletion(int32_t position, int32_t count) {
  UndoLog& undo = g_history.undo;
  if (g_history.open && undo.changes.end < undo.changes.capacity &&
      undo.bytes.end + count <= undo.bytes.capacity) {
    UndoStep& step = undo.Newest();
    if (step.change_count > 0) {
      const UndoChange& last = undo.changes.items[undo.changes.end - 1];
      if (!ContinuesChange(last, position) && !TakesBackInserted(last, position, count)) {
        undo.changes.items[undo.changes.end++] = UndoChange{position, count, 0};
        ++step.change_count;
        CopyDeletedText(position, count, undo.bytes.items + undo.bytes.end);
        undo.bytes.end += count;
        step.byte_count += count;
        CheckLimit();
        return;
      }
    }
  }
  RecordDeletionInGeneral(position, count);
}

void BeginUndoString() {
  g_history.open = false;
  g_history.drop_told = false;
  g_history.pointer = BufferPointer();
  g_undo_recording = true;
}

void EndUndoHistory() {
  g_history.undo.Free();
  g_history.redo.Free();
  g_history.open = false;
  // What follows the boundary can be recorded whole again.
  g_undo_recording = true;
  g_history.pointer = BufferPointer();
  g_history.largest_text = 0;
}

int64_t UndoRecordedBytes() { return g_history.undo.Recorded() + g_history.redo.Recorded(); }
int64_t UndoStepCount() { return g_history.undo.steps.Live(); }

namespace {

// Moves the pointer to position p of the text.
void PutPointerAt(int32_t p) { MovePointerBy(p - BufferPointer()); }

// Takes back the newest step of `from`: each change in reverse order, its
// insertion taken out (and kept) and its deleted bytes put back; then the
// step's pointer. The inverse step goes onto `to`, so that taking that one
// back makes the changes again. MEM with nothing changed when the text
// cannot get the room; without room for the inverse, the other log is
// dropped with one line and the step is taken back all the same.
int RevertNewest(UndoLog& from, UndoLog& to) {
  const UndoStep step = from.Newest();
  const UndoChange* changes = from.changes.items + from.changes.end - step.change_count;
  // The bytes the inverse keeps, and the most the text grows on the way.
  int64_t kept = 0;
  int64_t growth = 0;
  int64_t peak = 0;
  for (int64_t i = step.change_count - 1; i >= 0; --i) {
    kept += changes[i].inserted;
    growth += static_cast<int64_t>(changes[i].deleted) - changes[i].inserted;
    peak = std::max(peak, growth);
  }
  if (TextLength() + peak > BufferSizesInUse().max_text) return ReportError(Err::MEM);
  if (MakeScatteredInsertRoom(step.byte_count) != kSuccess) return kFailure;
  // Without memory for the inverse step the step is taken back all the
  // same; the other log, which would need that step first, goes.
  const bool keep = to.changes.Reserve(step.change_count) && to.bytes.Reserve(kept) && to.steps.Reserve(1);
  if (!keep) {
    to.Free();
    ZDspMessage(&to == &g_history.redo ? kRedoDroppedNoMemory : kUndoDroppedNoMemory);
  }
  const UndoStep inverse = {step.change_count, kept, BufferPointer()};
  const bool recording = g_undo_recording;
  g_undo_recording = false;
  const uint8_t* put_back = from.bytes.items + from.bytes.end;
  for (int64_t i = step.change_count - 1; i >= 0; --i) {
    const UndoChange& c = changes[i];
    put_back -= c.deleted;
    PutPointerAt(c.position);
    if (keep) {
      CopyText(c.position, c.position + c.inserted, to.bytes.items + to.bytes.end);
      to.bytes.end += c.inserted;
      to.changes.items[to.changes.end++] = UndoChange{c.position, c.inserted, c.deleted};
    }
    DeleteAtPointer(c.inserted);
    // Cannot fail: the room for every byte put back was made above.
    static_cast<void>(InsertText(put_back, c.deleted));
  }
  if (keep) to.steps.items[to.steps.end++] = inverse;
  from.changes.end -= step.change_count;
  from.bytes.end -= step.byte_count;
  --from.steps.end;
  if (from.Empty()) from.Free();
  PutPointerAt(step.pointer);
  g_undo_recording = recording;
  // The text last inserted or found is gone.
  SetLastString(0);
  return kSuccess;
}

}  // namespace

// nFU takes back the changes of the last n command strings that changed
// the text (fewer when the history holds fewer); -nFU puts back what the
// last n FU took. With the colon: -1 when something was done, 0 when not.
int CmdUndo() {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  ApplyLoneMinus();
  int64_t n = 1;
  if (!ExpressionEmpty()) {
    if (TakeNumber() != kSuccess) return kFailure;
    n = g_expr.taken;
  }
  const bool redo = n < 0;
  UndoLog& from = redo ? g_history.redo : g_history.undo;
  UndoLog& to = redo ? g_history.undo : g_history.redo;
  int64_t done = 0;
  for (const int64_t wanted = redo ? -n : n; done < wanted && !from.Empty(); ++done) {
    if (RevertNewest(from, to) != kSuccess) return kFailure;
    // Whatever the string changes next is a step of its own.
    g_history.open = false;
    g_history.pointer = BufferPointer();
  }
  // What FU keeps for -FU counts too: the oldest undo steps make room.
  const int64_t limit = HistoryLimit();
  while (UndoRecordedBytes() > limit && !g_history.undo.Empty()) DropOldestUndoStep(kUndoDroppedForRedo);
  ConsumeArguments();
  if (colon) return PushOperand(done > 0 ? -1 : 0);
  if (done == 0 && n != 0) return ReportErrorWithString(Err::NTU, redo ? "redo" : "undo");
  return kSuccess;
}
