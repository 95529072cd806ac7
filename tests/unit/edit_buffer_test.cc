// The gap buffer: layout and growth, line offsets, ranges, and a random
// run against a plain string.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "buffer_text.h"
#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/test_hooks.h"
#include "text/edit_buffer.h"
#include "text/last_string.h"

namespace {

// The layout's invariants: the gap, the text after it and the reserve lie
// in order inside the block, and the pointer inside the text.
void ExpectLayout() {
  EXPECT_LE(0, g_buffer.gap_start);
  EXPECT_LE(g_buffer.gap_start, g_buffer.gap_end + 1);
  EXPECT_LE(g_buffer.gap_end, g_buffer.text_end);
  EXPECT_LE(g_buffer.text_end, g_buffer.allocation_end);
  EXPECT_LE(0, BufferPointer());
  EXPECT_LE(BufferPointer(), TextLength());
}

// Sizes small enough that a few bytes run every growth path.
constexpr BufferSizes kTiny = {8, 8, 8, 2, INT32_MAX};

class EditBufferTest : public KuvTest {
 protected:
  void TearDown() override { ZFailAllocationAfter(0); }
};

TEST_F(EditBufferTest, StartsEmptyWithGapAndReserve) {
  EXPECT_EQ(TextLength(), 0);
  EXPECT_EQ(BufferPointer(), 0);
  EXPECT_EQ(GapSize(), 64000);
  EXPECT_EQ(ReadReserveSize(), 64000);
  EXPECT_EQ(g_buffer.allocation_end, 127999);
}

TEST_F(EditBufferTest, InsertGrowthAndReserveReclaim) {
  ASSERT_EQ(UseBufferSizesForTesting({8, 8, 8, 2, INT32_MAX}), kSuccess);
  // Exactly the gap: no growth, the gap is then empty.
  SetBufferText("abcdefgh", 8);
  EXPECT_EQ(GapSize(), 0);
  EXPECT_EQ(g_buffer.allocation_end, 15);
  EXPECT_EQ(ReadReserveSize(), 8);
  // One more byte: the reserve beyond its floor (6 bytes) is enough, so
  // the block keeps its size.
  EXPECT_EQ(InsertText(reinterpret_cast<const uint8_t*>("i"), 1), kSuccess);
  EXPECT_EQ(g_buffer.allocation_end, 15);
  EXPECT_EQ(ReadReserveSize(), 2);
  EXPECT_EQ(GapSize(), 5);
  // More than that grows the block: slack gap remains after the insertion.
  MovePointerBy(-4);
  EXPECT_EQ(InsertText(reinterpret_cast<const uint8_t*>("0123456"), 7), kSuccess);
  EXPECT_EQ(GapSize(), 8);
  EXPECT_EQ(ReadReserveSize(), 2);
  EXPECT_EQ(BufferText(), "abcde0123456fghi");
  EXPECT_EQ(BufferPointer(), 12);
  EXPECT_EQ(g_last_string.offset, -7);
}

// A large block grows by an eighth of itself, so that insertions before a
// long text do not move that text every few bytes; when the heap refuses
// that much, the growth falls back to the slack alone.
TEST_F(EditBufferTest, LargeBlockGrowsInProportion) {
  ASSERT_EQ(UseBufferSizesForTesting(kTiny), kSuccess);
  SetBufferText(std::string(200, 'a'), 100);
  ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>("b"), 1), kSuccess);  // settle the reserve
  const std::string fill(static_cast<size_t>(GapSize()), 'c');
  ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(fill.data()), static_cast<int32_t>(fill.size())),
            kSuccess);
  ASSERT_EQ(GapSize(), 0);
  ASSERT_EQ(ReadReserveSize(), 2);
  const int64_t block = g_buffer.allocation_end + 1;
  ASSERT_GT(block / 8, 8);
  ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>("d"), 1), kSuccess);
  EXPECT_EQ(GapSize(), block / 8);
  const std::string text = BufferText();

  const std::string more(static_cast<size_t>(GapSize() + 1), 'e');
  const int64_t block2 = g_buffer.allocation_end + 1;
  const int32_t at = BufferPointer();
  ZFailAllocationAfter(1);
  ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(more.data()), static_cast<int32_t>(more.size())),
            kSuccess);
  EXPECT_EQ(GapSize(), 8);
  EXPECT_EQ(g_buffer.allocation_end + 1, block2 + 1 + 8);
  EXPECT_EQ(BufferText(), text.substr(0, at) + more + text.substr(at));
}

TEST_F(EditBufferTest, FailedGrowthReportsMemAndKeepsText) {
  ASSERT_EQ(UseBufferSizesForTesting(kTiny), kSuccess);
  SetBufferText("abcdefgh", 3);
  const std::string big(40, 'x');
  ZFailAllocationAfter(1);
  EXPECT_EQ(InsertText(reinterpret_cast<const uint8_t*>(big.data()), 40), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(BufferText(), "abcdefgh");
  EXPECT_EQ(BufferPointer(), 3);
}

TEST_F(EditBufferTest, TextNeverPassesItsLimit) {
  ASSERT_EQ(UseBufferSizesForTesting({8, 8, 8, 2, 10}), kSuccess);
  SetBufferText("abcdefgh", 8);
  EXPECT_EQ(InsertText(reinterpret_cast<const uint8_t*>("123"), 3), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(BufferText(), "abcdefgh");
  // Reading is held to the same limit.
  ASSERT_TRUE(MakeReadRoom());
  EXPECT_EQ(ReadRoom(), 2);
  EXPECT_EQ(InsertText(reinterpret_cast<const uint8_t*>("12"), 2), kSuccess);
  EXPECT_FALSE(MakeReadRoom());
  EXPECT_EQ(ReadRoom(), 0);
  EXPECT_EQ(TakeOutput(), "");
}

TEST_F(EditBufferTest, MakeReadRoomTrimsGapAndGrowsReserve) {
  ASSERT_EQ(UseBufferSizesForTesting(kTiny), kSuccess);
  SetBufferText("abcdefghijklmnop", 4);
  ASSERT_EQ(ReadReserveSize(), 2);
  DeleteAtPointer(6);  // the gap grows past the slack
  ASSERT_EQ(GapSize(), 14);
  // The gap gives back all beyond the slack, which is room enough.
  const uint8_t* block = g_buffer.block;
  ASSERT_TRUE(MakeReadRoom());
  EXPECT_EQ(GapSize(), 8);
  EXPECT_EQ(ReadReserveSize(), 8);
  EXPECT_EQ(g_buffer.block, block);
  std::memcpy(ReadReserve(), "XYZXYZX", 7);
  CommitReadText(7);
  EXPECT_EQ(BufferText(), "abcdklmnopXYZXYZX");
  // Below the floor the block grows by the shortfall and the slack.
  ASSERT_TRUE(MakeReadRoom());
  EXPECT_EQ(ReadReserveSize(), 10);
  EXPECT_EQ(BufferText(), "abcdklmnopXYZXYZX");
  EXPECT_EQ(BufferPointer(), 4);

  // A refused reallocation is the memory-full signal, with no message.
  CommitReadText(9);
  const std::string text = BufferText();
  ZFailAllocationAfter(1);
  EXPECT_FALSE(MakeReadRoom());
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(BufferText(), text);
  EXPECT_EQ(ReadReserveSize(), 1);
}

TEST_F(EditBufferTest, FailedAllocationAtStartKeepsBuffer) {
  SetBufferText("keep", 2);
  ZFailAllocationAfter(1);
  EXPECT_EQ(InitEditBuffer(), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(BufferText(), "keep");
}

TEST_F(EditBufferTest, MoveBlockOverlapsBothWays) {
  uint8_t up[] = "abcdefgh";
  MoveBlock(5, up, up + 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(up)), "ababcdeh");
  uint8_t down[] = "abcdefgh";
  MoveBlock(5, down + 3, down);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(down)), "defghfgh");
  MoveBlock(0, down, down + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(down)), "defghfgh");
}

struct LineCase {
  const char* text;
  int32_t pointer;
  int32_t n;
  int32_t offset;
};

TEST_F(EditBufferTest, LineOffset) {
  // clang-format off
  const LineCase cases[] = {
      {"", 0, 0, 0},
      {"", 0, 5, 0},
      {"abc\ndef\n", 0, 0, 0},
      {"abc\ndef\n", 0, 1, 4},
      {"abc\ndef\n", 0, 2, 8},
      {"abc\ndef\n", 0, 3, 8},         // beyond the text: Z
      {"abc\ndef\n", 4, 0, 0},         // just after a terminator
      {"abc\ndef\n", 6, 0, -2},
      {"abc\ndef\n", 6, -1, -6},
      {"abc\ndef\n", 2, -1, -2},       // first line: back to 0
      {"abc\ndef\n", 6, -9, -6},
      {"\nabc", 2, 0, -1},             // empty first line
      {"\nabc", 2, -1, -2},
      {"ab\r\ncd", 0, 1, 4},           // CR is ordinary
      {"a\vb\fc\nd", 0, 1, 2},         // VT, FF and LF all end lines
      {"a\vb\fc\nd", 0, 3, 6},
      {"a\vb\fc\nd", 7, 0, -1},
      {"a\vb\fc\nd", 7, -2, -5},
      {"a\rb\x8a\x8b", 0, 1, 5},       // bytes above 127 are never terminators
      {"x\n", 2, 0, 0},
      {"x\n", 1, 0, -1},
      {"\n\n\n", 3, -1, -1},
      {"abc", 1, INT32_MAX, 2},
      {"abc", 2, INT32_MIN, -2},
      // Longer than a word in both directions, terminators at word edges.
      {"0123456\n89abcdef\nhijklmnopqrstuvwxyz0123\n", 0, 2, 17},
      {"0123456\n89abcdef\nhijklmnopqrstuvwxyz0123\n", 40, 0, -23},
      {"0123456\n89abcdef\nhijklmnopqrstuvwxyz0123\n", 40, -1, -32},
      {"0123456\n89abcdef\nhijklmnopqrstuvwxyz0123\n", 40, -2, -40},
      {"0123456\n89abcdef\nhijklmnopqrstuvwxyz0123\n", 41, 0, 0},
  };
  // clang-format on
  // The gap at every position, on either side of the pointer or at it.
  for (const auto& c : cases) {
    for (int32_t gap = 0; gap <= static_cast<int32_t>(std::strlen(c.text)); ++gap) {
      SetBufferText(c.text, c.pointer, gap);
      EXPECT_EQ(LineOffset(c.n), c.offset)
          << '"' << c.text << "\" at " << c.pointer << " n " << c.n << " gap " << gap;
    }
  }
  // Whatever lies in the gap is never read: a gap full of line feeds.
  SetBufferText("\n\n\n\n", 0);
  ClearEditBuffer();
  SetBufferText("ab", 1);
  EXPECT_EQ(LineOffset(0), -1);
  EXPECT_EQ(LineOffset(1), 1);
}

struct RangeCase {
  const char* text;
  int32_t pointer;
  int32_t m, n;
  const char* after;
};

TEST_F(EditBufferTest, DeleteRangeLeavesPointerAtStart) {
  // clang-format off
  const RangeCase cases[] = {
      {"0123456789", 5, 2, 8, "0189"},   // pointer inside the range
      {"0123456789", 0, 2, 8, "0189"},   // pointer before it
      {"0123456789", 9, 2, 8, "0189"},   // pointer after it
      {"0123456789", 2, 2, 8, "0189"},   // pointer at its start
      {"0123456789", 8, 2, 8, "0189"},   // pointer at its end
      {"0123456789", 10, 8, 2, "0189"},  // pair given in reverse
      {"0123456789", 3, 0, 10, ""},
      {"0123456789", 10, 9, 10, "012345678"},
      {"0123456789", 0, 0, 1, "123456789"},
  };
  // clang-format on
  // Each case runs with a wide gap and with an empty one, the gap at every
  // position. The gap ends at the start of the range, but stays where it
  // was when it lay before a range that reaches the end.
  for (bool empty_gap : {false, true}) {
    for (const auto& c : cases) {
      const std::string text = c.text;
      const int32_t len = static_cast<int32_t>(text.size());
      for (int32_t gap = 0; gap <= len; ++gap) {
        ASSERT_EQ(UseBufferSizesForTesting({empty_gap ? len : 64, 8, 8, 2, INT32_MAX}), kSuccess);
        SetBufferText(text, c.pointer, gap);
        ASSERT_EQ(GapSize() == 0, empty_gap);
        const int32_t from = std::min(c.m, c.n);
        const int32_t to = std::max(c.m, c.n);
        DeleteRange(from, to);
        const std::string where = std::to_string(c.m) + "," + std::to_string(c.n) + " at " +
                                  std::to_string(c.pointer) + " gap " + std::to_string(gap) +
                                  (empty_gap ? " empty" : " wide");
        EXPECT_EQ(BufferText(), c.after) << where;
        EXPECT_EQ(BufferPointer(), from) << where;
        EXPECT_EQ(GapPosition(), to == len && gap < from ? gap : from) << where;
        ExpectLayout();
      }
    }
  }
}

// A replacement makes room, deletes what it replaces and inserts: room made
// at the end with the gap elsewhere must still be there whichever way the
// deletion moves the gap (it stays before, joins the deleted characters or
// is at their start), so the insertion needs no allocation. The room asked
// is the whole insertion or only what the text grows by.
TEST_F(EditBufferTest, RoomForAnAppendOutlastsTheDeletionBeforeIt) {
  for (int32_t gap = 0; gap <= 8; ++gap) {
    for (int32_t reserve : {3, 4}) {
      for (int32_t deleted : {1, 3}) {
        for (int32_t length : {0, 1, 3, 4, 9}) {
          for (bool growth_only : {false, true}) {
            const std::string where = "gap " + std::to_string(gap) + " reserve " + std::to_string(reserve) +
                                      " deleted " + std::to_string(deleted) + " length " +
                                      std::to_string(length) + (growth_only ? " growth only" : "");
            // An empty gap, so that it moves for nothing, and a reserve near
            // the floor.
            ASSERT_EQ(UseBufferSizesForTesting({8, reserve, 8, 4, INT32_MAX}), kSuccess);
            SetBufferText("abcdefgh", 8, gap);
            ASSERT_EQ(GapSize(), 0);
            ASSERT_EQ(MakeInsertRoom(growth_only ? length - deleted : length), kSuccess);
            ZFailAllocationAfter(1);
            DeleteAtPointer(-deleted);
            const std::string text(static_cast<size_t>(length), 'x');
            EXPECT_EQ(InsertText(reinterpret_cast<const uint8_t*>(text.data()), length), kSuccess) << where;
            ZFailAllocationAfter(0);
            EXPECT_EQ(BufferText(), std::string("abcdefgh").substr(0, 8 - deleted) + text) << where;
            EXPECT_EQ(BufferPointer(), 8 - deleted + length) << where;
            ExpectLayout();
          }
        }
      }
    }
  }
}

// Random edits, reads and moves against a std::string, with tiny sizes so
// growth, reclaim and trimming all happen many times. The pointer and the
// gap move apart: only a change moves the gap, and an insertion at the end
// or a deletion reaching it with the gap elsewhere leaves it in place.
TEST_F(EditBufferTest, RandomOperationsMatchStringModel) {
  ASSERT_EQ(UseBufferSizesForTesting({4, 3, 5, 4, INT32_MAX}), kSuccess);
  std::mt19937 rng(12345);
  std::string model;
  int32_t dot = 0;
  auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const std::string alphabet = "ab\n\v\f\rz";
  auto random_text = [&](int32_t len) {
    std::string s;
    for (int32_t i = 0; i < len; ++i) s += alphabet[pick(0, static_cast<int32_t>(alphabet.size()) - 1)];
    return s;
  };
  // Inserts at the pointer as the buffer does and tells where the gap must
  // be afterwards.
  auto insert = [&](const std::string& s) {
    const int32_t count = static_cast<int32_t>(s.size());
    const int32_t gap = GapPosition();
    const bool appends = dot == static_cast<int32_t>(model.size()) && gap != dot;
    ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(s.data()), count), kSuccess);
    model.insert(dot, s);
    dot += count;
    if (count > 0) {
      ASSERT_EQ(GapPosition(), appends ? gap : dot);
    }
  };
  // Deletes from..to-1 as the model does; where the gap goes is checked in
  // the range cases above.
  auto erase = [&](int32_t from, int32_t to) {
    model.erase(from, to - from);
    dot = from;
  };
  int appends = 0;
  int apart = 0;
  // The count of line ends the view keeps follows every kind of change,
  // and the lowest changed position never lies after a change.
  CountLinesFromNowOn(true);
  for (int step = 0; step < 6000; ++step) {
    g_buffer.changed_from = kUnchanged;
    const std::string model_before = model;
    const int32_t z = static_cast<int32_t>(model.size());
    const int32_t gap_before = GapPosition();
    bool gap_stays = false;
    switch (pick(0, 9)) {
      case 0: insert(random_text(pick(0, 12))); break;
      case 1: {
        // A move of the pointer alone, as C, R, J and the searches make.
        const int32_t k = pick(-dot, z - dot);
        MovePointerBy(k);
        dot += k;
        gap_stays = true;
        break;
      }
      case 2: {
        const int32_t k = pick(-dot, z - dot);
        DeleteAtPointer(k);
        if (k < 0) erase(dot + k, dot);
        if (k > 0) erase(dot, dot + k);
        break;
      }
      case 3: {
        if (z == 0) break;
        const int32_t m = pick(0, z - 1);
        const int32_t n = pick(m + 1, z);
        DeleteRange(m, n);
        erase(m, n);
        break;
      }
      case 4: {
        // A page read appends after the text, wherever the gap lies.
        ASSERT_TRUE(MakeReadRoom());
        ASSERT_GE(ReadRoom(), 2);
        const std::string line = random_text(pick(0, 2));
        std::memcpy(ReadReserve(), line.data(), line.size());
        CommitReadText(static_cast<int64_t>(line.size()));
        model += line;
        gap_stays = true;
        break;
      }
      case 5: {
        const int32_t n = pick(-3, 3);
        const int32_t offset = LineOffset(n);
        // The model's answer, one character at a time.
        auto term = [](char c) { return c == '\n' || c == '\v' || c == '\f'; };
        int32_t p = dot;
        if (n > 0) {
          for (int32_t left = n; p < z && left > 0; ++p) {
            if (term(model[p])) --left;
          }
        } else {
          for (int32_t left = n; p > 0; --p) {
            if (term(model[p - 1]) && ++left == 1) break;
          }
        }
        ASSERT_EQ(offset, p - dot) << "n " << n << " at " << dot << " step " << step;
        gap_stays = true;
        break;
      }
      case 6: {
        if (pick(0, 60) == 0) {
          ClearEditBuffer();
          model.clear();
          dot = 0;
        } else if (z > 0) {
          const int32_t from = pick(0, z);
          const int32_t to = pick(from, z);
          std::string copy(static_cast<size_t>(to - from), '\0');
          CopyText(from, to, reinterpret_cast<uint8_t*>(copy.data()));
          ASSERT_EQ(copy, model.substr(from, to - from));
          const TextPieces pieces = TextBetween(from, to);
          ASSERT_EQ(std::string(pieces.before_gap.begin(), pieces.before_gap.end()) +
                        std::string(pieces.after_gap.begin(), pieces.after_gap.end()),
                    copy);
          const int32_t p = pick(0, z - 1);
          ASSERT_EQ(CharacterAt(p), static_cast<uint8_t>(model[p]));
          gap_stays = true;
        }
        break;
      }
      case 7: PlaceGap(pick(0, z)); break;
      case 8: {
        // Edits at the two ends in turn: J I ZJ I.
        MovePointerBy(-dot);
        dot = 0;
        insert(random_text(pick(1, 3)));
        const int32_t end = static_cast<int32_t>(model.size());
        MovePointerBy(end - dot);
        dot = end;
        if (GapPosition() != dot) ++appends;
        insert(random_text(pick(1, 9)));
        break;
      }
      case 9: {
        // A replacement: room is made, the text before the pointer goes and
        // the new text comes, and no allocation may fail after the room.
        // Often at the end, the gap before or inside what goes.
        if (pick(0, 1) == 0) {
          MovePointerBy(z - dot);
          dot = z;
        }
        const int32_t length = pick(0, 10);
        const int32_t k = pick(0, std::min(dot, 6));
        if (k > 0 && pick(0, 1) == 0) PlaceGap(dot - pick(0, k));
        ASSERT_EQ(MakeInsertRoom(pick(0, 1) == 0 ? length : length - k), kSuccess);
        ZFailAllocationAfter(1);
        DeleteAtPointer(-k);
        erase(dot - k, dot);
        insert(random_text(length));
        ZFailAllocationAfter(0);
        break;
      }
    }
    if (gap_stays) {
      ASSERT_EQ(GapPosition(), gap_before) << "step " << step;
    }
    if (GapPosition() != dot) ++apart;
    ASSERT_EQ(BufferText(), model) << "step " << step;
    ASSERT_EQ(BufferPointer(), dot);
    ASSERT_EQ(TextLength(), static_cast<int32_t>(model.size()));
    ASSERT_EQ(g_buffer.line_terminators,
              std::count_if(model.begin(), model.end(), [](char c) { return c >= '\n' && c <= '\f'; }))
        << "step " << step;
    // What lies before the lowest changed position is as it was.
    const size_t same =
        std::min({static_cast<size_t>(g_buffer.changed_from), model.size(), model_before.size()});
    ASSERT_EQ(model.compare(0, same, model_before, 0, same), 0) << "step " << step;
    if (model != model_before) {
      ASSERT_NE(g_buffer.changed_from, kUnchanged) << "step " << step;
    }
    ExpectLayout();
    if (HasFailure()) FAIL() << "step " << step;
  }
  // The run really kept the two apart and appended.
  EXPECT_GT(appends, 100);
  EXPECT_GT(apart, 3000);
}

}  // namespace
