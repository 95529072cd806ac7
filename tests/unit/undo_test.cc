// Undo and redo: every change a command string makes to the text taken back
// and made again exactly, text and pointer; the forms and values of FU; the
// page boundaries that end the history; its bound and its memory failure.
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "buffer_text.h"
#include "file_scratch.h"
#include "platform/test_hooks.h"
#include "text/edit_buffer.h"
#include "text/undo.h"

namespace {

const std::string kEsc = "\x1b";
const char kNothingToUndo[] = "?NTU   Nothing to undo\r\n";
const char kNothingToRedo[] = "?NTU   Nothing to redo\r\n";
// Growth sizes so small that nearly every insertion grows the block.
constexpr BufferSizes kTinySizes = {8, 8, 16, 4, INT32_MAX};

struct State {
  std::string text;
  int32_t pointer;
  bool operator==(const State&) const = default;
};
State Now() { return {BufferText(), BufferPointer()}; }

std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << '"' << s.text << "\" at " << s.pointer;
}

class UndoTest : public FileTest {
 protected:
  void TearDown() override {
    ZFailAllocationAfter(0);
    FileTest::TearDown();
  }
};

// Each command string runs on a text with the pointer at every position and
// the gap at every position, with the normal growth sizes and with tiny
// ones; FU must bring back the text and pointer from before it, -FU those
// after it, and the two again.
TEST_F(UndoTest, EveryEditingCommandIsTakenBackExactly) {
  const std::string text = "one two\nthree four\nfive e\n";
  WriteFile("cmds.kuv", "Ie\x1b-2D\x1b\x1bIf\x1b\x1b");
  // clang-format off
  const std::string commands[] = {
      "Ixyz" + kEsc,
      "@I/a\nb/",
      "65I" + kEsc,
      "\tab" + kEsc,
      "123\\",
      "D",
      "-D",
      "3D",
      "2,5D",
      "K",
      "0K",
      "-K",
      "2K",
      "5,9K",
      "HK",
      "FDe" + kEsc,
      "-FDe" + kEsc,
      "FKo" + kEsc,
      "-FKo" + kEsc,
      "FSe" + kEsc + "EEE" + kEsc,
      "-FSo" + kEsc + kEsc,
      "::FSo" + kEsc + "0" + kEsc,
      "2FSe" + kEsc + "x" + kEsc,
      "FNe" + kEsc + "E" + kEsc,
      "-F_e" + kEsc + "E" + kEsc,
      "FCo" + kEsc + "00" + kEsc,
      "0,20FCe" + kEsc + "E" + kEsc,
      "Se" + kEsc + "FRzz" + kEsc,
      "Ixy" + kEsc + "FRq" + kEsc,
      "GA",
      "MB",
      "EI" + Path("cmds.kuv") + kEsc,
      "<:FSe" + kEsc + "EE" + kEsc + ";>",
      "3<Ixy" + kEsc + "-C>",
      "Iab" + kEsc + "2R3DJIzz" + kEsc + "ZJ-2D",
      "HXAHKGA",
      "Ia" + kEsc + "-D",
      "300<Ixyz" + kEsc + ">",
      "Iabc" + kEsc + "99999C",  // fails after the insertion
      "Sno such" + kEsc,         // changes nothing
  };
  // clang-format on
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    int steps = 0;
    const int32_t z = static_cast<int32_t>(text.size());
    for (bool tiny : {false, true}) {
      for (int32_t p = 0; p <= z; ++p) {
        for (int32_t gap = 0; gap <= z; ++gap) {
          SCOPED_TRACE(std::to_string(p) + ", gap near " + std::to_string(gap));
          KuvTest::SetUp();
          if (tiny) {
            ASSERT_EQ(UseBufferSizesForTesting(kTinySizes), 0);
          }
          // An insertion and a deletion at gap leave the gap there (at the
          // end the text may grow into the read reserve instead).
          ASSERT_EQ(Run("@^UA/reg/@^UB/IMN" + kEsc + "-D/I" + text + kEsc + std::to_string(gap) + "JIg" +
                        kEsc + "-D" + std::to_string(p) + "J"),
                    0);
          const State before = Now();
          ASSERT_EQ(UndoStepCount(), 1);
          (void)Run(command);
          TakeOutput();
          const State after = Now();
          if (UndoStepCount() == 1) {
            EXPECT_EQ(after.text, before.text) << "a change was not recorded";
            continue;
          }
          ++steps;
          ASSERT_EQ(UndoStepCount(), 2);
          ASSERT_EQ(Run("FU"), 0) << TakeOutput();
          ASSERT_EQ(Now(), before);
          ASSERT_EQ(Run("-FU"), 0) << TakeOutput();
          ASSERT_EQ(Now(), after);
          ASSERT_EQ(Run("FU"), 0);
          ASSERT_EQ(Now(), before);
          // The set-up string itself, back to the empty buffer.
          ASSERT_EQ(Run("FU"), 0);
          ASSERT_EQ(Now(), (State{"", 0}));
          EXPECT_EQ(TakeOutput(), "");
        }
      }
    }
    if (command.starts_with("Sno")) {
      EXPECT_EQ(steps, 0);
    } else {
      EXPECT_GT(steps, 0) << "the command never changed the text";
    }
  }
}

// Random command strings: every string that changes the text is a step;
// undoing them all, one FU at a time, passes back through the state before
// each, and redoing them all through the state after each.
TEST_F(UndoTest, RandomStringsUndoneAndRedone) {
  std::mt19937 random(1234);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string letters = "abe\n";
  auto word = [&] {
    std::string w;
    for (int i = 1 + pick(4); i > 0; --i) w += letters[static_cast<size_t>(pick(4))];
    return w;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    KuvTest::SetUp();
    if (round % 2 == 1) {
      ASSERT_EQ(UseBufferSizesForTesting(kTinySizes), 0);
    }
    struct Step {
      State before, after;
    };
    std::vector<Step> steps;
    for (int s = 0; s < 30; ++s) {
      std::string command;
      for (int c = 1 + pick(5); c > 0; --c) {
        const int32_t z = static_cast<int32_t>(BufferText().size()) + 8;
        switch (pick(10)) {
          case 0: command += std::to_string(pick(z)) + "J"; break;
          case 1: command += "I" + word() + kEsc; break;
          case 2: command += ":" + std::to_string(pick(7) - 3) + "D"; break;
          case 3: command += std::to_string(pick(3) - 1) + "K"; break;
          case 4: command += ":FS" + word() + kEsc + word() + kEsc; break;
          case 5: command += "<:FS" + word() + kEsc + word() + kEsc + ";>"; break;
          case 6: command += ":-FD" + word() + kEsc; break;
          case 7: command += "ZJ" + std::to_string(pick(40)) + "<I" + word() + kEsc + ">"; break;
          case 8: command += pick(4) == 0 ? "HK" : "L"; break;
          default: command += "GA"; break;
        }
      }
      if (s == 0) command = "@^UA/" + word() + "/" + command;
      const State before = Now();
      const int64_t count = UndoStepCount();
      (void)Run(command);
      TakeOutput();
      if (UndoStepCount() == count) {
        ASSERT_EQ(Now().text, before.text) << command;
        continue;
      }
      ASSERT_EQ(UndoStepCount(), count + 1) << command;
      steps.push_back({before, Now()});
    }
    ASSERT_GT(steps.size(), 10u);
    const State end = Now();
    for (size_t i = steps.size(); i-- > 0;) {
      ASSERT_EQ(Run("FU"), 0);
      ASSERT_EQ(Now(), steps[i].before) << "undoing step " << i;
    }
    EXPECT_EQ(Run("FU"), -1);
    EXPECT_EQ(TakeOutput(), kNothingToUndo);
    // Each -FU brings back the state the FU it reverses found, which is
    // where the next step began (strings that changed nothing may have
    // moved the pointer since).
    for (size_t i = 0; i < steps.size(); ++i) {
      ASSERT_EQ(Run("-FU"), 0);
      ASSERT_EQ(Now(), i + 1 < steps.size() ? steps[i + 1].before : end) << "redoing step " << i;
      ASSERT_EQ(Now().text, steps[i].after.text);
    }
    EXPECT_EQ(Now(), end);
    // Many at once, both ways.
    ASSERT_EQ(Run(std::to_string(steps.size()) + "FU"), 0);
    EXPECT_EQ(Now(), steps.front().before);
    ASSERT_EQ(Run("-" + std::to_string(steps.size()) + "FU"), 0);
    EXPECT_EQ(Now(), end);
  }
}

TEST_F(UndoTest, FormsAndValues) {
  struct Case {
    std::string commands;
    int status;
    std::string text;
    int32_t pointer;
    std::string output;
  };
  // clang-format off
  const std::vector<std::vector<Case>> sessions = {
      // A string that changed the text before its FU is the last such one.
      {{"Iabc", 0, "abc", 3, ""}, {"Ixyz" + kEsc + "FU", 0, "abc", 3, ""}},
      // The pointer goes back to where it was before the string, not to
      // where the first change was.
      {{"Iabc", 0, "abc", 3, ""}, {"JIxy" + kEsc + "2C", 0, "xyabc", 4, ""}, {"FU", 0, "abc", 3, ""}},
      {{"FU", -1, "", 0, kNothingToUndo}, {"-FU", -1, "", 0, kNothingToRedo}},
      {{":FU=:-FU=", 0, "", 0, "0\r\n0\r\n"}},
      {{"Ia", 0, "a", 1, ""}, {"Ib", 0, "ab", 2, ""}, {":FU=", 0, "a", 1, "-1\r\n"},
       {":-FU=", 0, "ab", 2, "-1\r\n"}, {":-FU=", 0, "ab", 2, "0\r\n"}},
      // More than there are: all of them, no error; 0FU does nothing.
      {{"Ia", 0, "a", 1, ""}, {"Ib", 0, "ab", 2, ""}, {"0FU", 0, "ab", 2, ""},
       {"5FU", 0, "", 0, ""}, {"-5FU", 0, "ab", 2, ""}, {"-FU", -1, "ab", 2, kNothingToRedo}},
      // A change after FU ends what -FU could put back.
      {{"Ia", 0, "a", 1, ""}, {"FU", 0, "", 0, ""}, {"Ib", 0, "b", 1, ""},
       {"-FU", -1, "b", 1, kNothingToRedo}, {"FU", 0, "", 0, ""}, {"FU", -1, "", 0, kNothingToUndo}},
      // Within one string: FU, then changes of its own that a second FU takes.
      {{"Ia", 0, "a", 1, ""}, {"Ib" + kEsc + "FUIc" + kEsc + "FU-FU", 0, "ac", 2, ""},
       {"FU", 0, "a", 1, ""}, {"FU", 0, "", 0, ""}},
      // From a macro: the whole typed string is the step.
      {{"Ia", 0, "a", 1, ""}, {"@^UA/Ib" + kEsc + "FU/Ic" + kEsc + "MA", 0, "a", 1, ""}},
      // Skipped where it does not run.
      {{"Ia", 0, "a", 1, ""}, {"0\"NFU'", 0, "a", 1, ""}, {"FU", 0, "", 0, ""}},
      {{"1EH FU", -1, "", 0, "?NTU\r\n"}},
      {{"3EH -FU", -1, "", 0,
        "?NTU   Nothing to redo\r\nAn FU command found no command string left whose changes\r\n"
        "to the text it could take back, or a -FU command nothing\r\n"
        "that an FU took back. The history starts again at every\r\n"
        "page boundary (reading, writing or clearing the text\r\n"
        "buffer), and -FU has nothing to put back once the text\r\n"
        "has been changed after the FU.\r\n\r\n"}},
  };
  // clang-format on
  for (const auto& session : sessions) {
    KuvTest::SetUp();
    for (const Case& c : session) {
      SCOPED_TRACE(c.commands);
      EXPECT_EQ(Run(c.commands), c.status);
      EXPECT_EQ(BufferText(), c.text);
      EXPECT_EQ(BufferPointer(), c.pointer);
      EXPECT_EQ(TakeOutput(), c.output);
    }
  }
}

// Text read into the buffer, written out or cleared ends the history.
TEST_F(UndoTest, PageBoundariesEndTheHistory) {
  WriteFile("in", "page one\n\fpage two\n\fpage three\n");
  const std::string open = "ER" + Path("in") + kEsc + "EW" + Path("out") + kEsc;
  struct Case {
    std::string boundary;  // run after "Ixy" on the first page
    State left;            // what FU then leaves, having had nothing to undo
  };
  // clang-format off
  const Case cases[] = {
      {"PW", {"xypage one\n", 2}},
      {"0,3PW", {"xypage one\n", 2}},
      {"0,3P", {"xypage one\n", 2}},
      {"A", {"xypage one\npage two\n", 2}},
      {":1A", {"xypage one\npage two\n", 2}},
      {"P", {"page two\n", 0}},
      {"HKY", {"page two\n", 0}},
      {"EY", {"page two\n", 0}},
      {"Ntwo" + kEsc, {"page two\n", 8}},
      {"HK_two" + kEsc, {"page two\n", 8}},
      {"HKE_two" + kEsc, {"page two\n", 8}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    KuvTest::SetUp();
    ASSERT_EQ(Run(open + "Y"), 0);
    TakeOutput();
    ASSERT_EQ(Run("Ixy"), 0);
    ASSERT_EQ(Run(c.boundary), 0) << TakeOutput();
    EXPECT_EQ(Run("FU"), -1);
    EXPECT_EQ(TakeOutput(), kNothingToUndo);
    EXPECT_EQ(Now(), c.left);
  }
  // After a boundary within a string, FU takes back only what followed
  // it, and puts the pointer back where the boundary left it; the
  // replacement on the page a paging search brought in is a step too.
  KuvTest::SetUp();
  ASSERT_EQ(Run(open + "Y"), 0);
  TakeOutput();
  ASSERT_EQ(Run("Ixy" + kEsc + "PW2CIab"), 0);
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(Now(), (State{"xypage one\n", 2}));
  // (With no output open, so that _ may throw pages away.)
  KuvTest::SetUp();
  ASSERT_EQ(Run("ER" + Path("in") + kEsc + "YIxy"), 0);
  ASSERT_EQ(Run("F_three" + kEsc + "3" + kEsc), 0);
  EXPECT_EQ(Now(), (State{"page 3\n", 6}));
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(Now(), (State{"page three\n", 0}));
  EXPECT_EQ(Run("FU"), -1);
  TakeOutput();
  // EQ reads a file through the buffer and leaves the text as it was.
  ASSERT_EQ(Run("Iq"), 0);
  ASSERT_EQ(Run("EQA" + Path("in") + kEsc), 0);
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(Now(), (State{"page three\n", 0}));
}

// Recording costs the bytes changed: an insertion is its position and
// length, a replacement the text it took out.
TEST_F(UndoTest, RecordingIsProportionalToTheChange) {
  const std::string big(1 << 20, 'e');
  ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(big.data()), static_cast<int32_t>(big.size())), 0);
  ASSERT_EQ(Run("J"), 0);  // a string of its own: the insertion above is no step of it
  const int64_t start = UndoRecordedBytes();
  EXPECT_LT(start, 100);
  ASSERT_EQ(Run("500000JIabc" + kEsc + "ZJIabc"), 0);
  EXPECT_LT(UndoRecordedBytes() - start, 100);
  // 1000 replacements: one change record and one kept byte each.
  ASSERT_EQ(Run("J1000<FSe" + kEsc + "xy" + kEsc + ">"), 0);
  EXPECT_LT(UndoRecordedBytes() - start, 1000 * 13 + 200);
  // The whole text deleted is the one case that keeps all of it.
  ASSERT_EQ(Run("HK"), 0);
  EXPECT_GT(UndoRecordedBytes(), static_cast<int64_t>(big.size()));
  EXPECT_LT(UndoRecordedBytes(), static_cast<int64_t>(big.size()) + 1000 * 13 + 400);
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(TextLength(), static_cast<int32_t>(big.size()) + 6 + 1000);
}

// The history drops its oldest steps to stay within its limit, and each
// command string that drops some says so in one line; a step larger than
// the limit on its own drops all of it, with one line.
TEST_F(UndoTest, TheBoundDropsTheOldestSteps) {
  g_test_sizes.undo_minimum_limit = 8192;
  ASSERT_EQ(Run("250<Iabcdefgh" + kEsc + ">J"), 0);  // 2,000 characters
  std::vector<State> before;
  int told = 0;
  for (int i = 0; i < 300; ++i) {
    before.push_back(Now());
    ASSERT_EQ(Run(std::to_string(i % 50 * 10) + "J5D"), 0);
    ASSERT_LE(UndoRecordedBytes(), 8192);
    const std::string shown = TakeOutput();
    if (shown.empty()) continue;
    ASSERT_EQ(shown, kUndoOldestDropped);
    ++told;
  }
  const int64_t kept = UndoStepCount();
  EXPECT_GT(kept, 100);
  EXPECT_LT(kept, 300);
  EXPECT_EQ(told, 301 - kept);  // each of these strings dropped one step (the first, its insertion)
  for (int64_t i = 0; i < kept; ++i) {
    ASSERT_EQ(Run("FU"), 0);
    ASSERT_EQ(Now(), before[static_cast<size_t>(300 - 1 - i)]);
  }
  EXPECT_EQ(Run("FU"), -1);
  EXPECT_EQ(TakeOutput(), kNothingToUndo);

  // What FU keeps to put back with -FU counts against the limit as well:
  // taking back a long insertion in a short text drops the oldest undo
  // steps, with one line.
  KuvTest::SetUp();
  g_test_sizes.undo_minimum_limit = 8192;
  ASSERT_EQ(Run("12<Iabcdefgh" + kEsc + ">J"), 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Run(std::to_string(i % 90) + "J5D@I/12345/"), 0);
  TakeOutput();
  const State before_long = Now();
  ASSERT_EQ(Run("200<Ilong " + kEsc + ">"), 0);  // 1,000 characters in one change
  TakeOutput();
  const State after_long = Now();
  const int64_t steps = UndoStepCount();
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(Now(), before_long);
  EXPECT_EQ(TakeOutput(), kUndoDroppedForRedo);
  EXPECT_LT(UndoStepCount(), steps - 1);
  EXPECT_LE(UndoRecordedBytes(), 8192);
  ASSERT_EQ(Run("-FU"), 0);
  EXPECT_EQ(Now(), after_long);
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(Now(), before_long);

  // One string of more single changes than the limit holds.
  KuvTest::SetUp();
  g_test_sizes.undo_minimum_limit = 8192;
  ASSERT_EQ(Run("Iold"), 0);
  ASSERT_EQ(Run("2000<Ia" + kEsc + "-C>" + "Ib"), 0);
  // The step before goes first as the string's step grows, then the rest.
  EXPECT_EQ(TakeOutput(), std::string(kUndoOldestDropped) + kUndoDroppedTooLarge);
  EXPECT_EQ(TextLength(), 3 + 2000 + 1);
  EXPECT_EQ(UndoRecordedBytes(), 0);
  EXPECT_EQ(Run("FU"), -1);
  EXPECT_EQ(TakeOutput(), kNothingToUndo);
  // The next string is recorded again.
  ASSERT_EQ(Run("HK"), 0);
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(TextLength(), 3 + 2000 + 1);
}

// The largest single change, deleting the whole text, and the string that
// puts it back can be undone and redone with the step before them kept,
// and nothing is dropped on the way.
TEST_F(UndoTest, TheBoundHoldsTheWholeTextDeletedAndPutBack) {
  g_test_sizes.undo_minimum_limit = 8192;
  ASSERT_EQ(Run("2500<Iabcdefgh" + kEsc + ">"), 0);  // 20,000 characters, far over the minimum
  const State whole = Now();
  ASSERT_EQ(Run("JIa"), 0);  // the step before
  const State with_a = Now();
  ASSERT_EQ(Run("HXQHK"), 0);
  ASSERT_EQ(Run("GQ"), 0);
  const State put_back = Now();
  for (const auto& [keys, state] : {std::pair<const char*, State>{"FU", {"", 0}},
                                    {"FU", with_a},
                                    {"-FU", {"", 0}},
                                    {"-FU", put_back},
                                    {"FU", {"", 0}},
                                    {"FU", with_a},
                                    {"FU", whole}}) {
    ASSERT_EQ(Run(keys), 0) << keys;
    EXPECT_EQ(Now().text, state.text) << keys;
  }
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(UndoStepCount(), 1);  // the first string, still there
}

// No memory for the history drops it with one line; the edit is made all
// the same, and the next string is recorded again. FU itself without the
// memory for its redo step takes the step back all the same, and only the
// redo history goes.
TEST_F(UndoTest, MemoryFailure) {
  ZFailAllocationAfter(1);
  ASSERT_EQ(Run("Iabc"), 0);
  ZFailAllocationAfter(0);
  EXPECT_EQ(TakeOutput(), kUndoDroppedNoMemory);
  EXPECT_EQ(BufferText(), "abc");
  EXPECT_EQ(Run("FU"), -1);
  EXPECT_EQ(TakeOutput(), kNothingToUndo);

  ASSERT_EQ(Run("Ixyz"), 0);
  ASSERT_EQ(Run("100<Idefghijk" + kEsc + ">"), 0);
  // Keeping the 803 bytes deleted needs a larger block; the rest of the
  // string goes unrecorded.
  ZFailAllocationAfter(1);
  ASSERT_EQ(Run("3J803DIq"), 0);
  ZFailAllocationAfter(0);
  EXPECT_EQ(TakeOutput(), kUndoDroppedNoMemory);
  EXPECT_EQ(Now(), (State{"abcq", 4}));
  EXPECT_EQ(Run("FU"), -1);
  TakeOutput();

  // FU without memory for what -FU would need takes the step back all the
  // same, and only the redo history goes.
  ASSERT_EQ(Run("Ir"), 0);
  ASSERT_EQ(Run("HK"), 0);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run("FU"), 0);
  ZFailAllocationAfter(0);
  EXPECT_EQ(TakeOutput(), kRedoDroppedNoMemory);
  EXPECT_EQ(Now(), (State{"abcqr", 5}));
  EXPECT_EQ(Run("-FU"), -1);
  EXPECT_EQ(TakeOutput(), kNothingToRedo);
  ASSERT_EQ(Run("FU"), 0);
  EXPECT_EQ(Now(), (State{"abcq", 4}));
  ASSERT_EQ(Run("-FU"), 0);
  EXPECT_EQ(Now(), (State{"abcqr", 5}));
}

// Every allocation that FU and -FU make may fail, one after the other:
// without room for the 300 bytes the text block must grow by, a step stays
// as it is (MEM); without room for the inverse, it is taken back all the
// same and the other history goes with one line. Whatever is left of the
// history must still lead from one whole state to another.
TEST_F(UndoTest, EveryAllocationOfFuMayFail) {
  const State states[] = {{"", 0}, {std::string(300, 't'), 300}, {"", 0}, {std::string(300, 'y'), 0}};
  auto known = [&](const State& s) {
    return std::find(std::begin(states), std::end(states), s) != std::end(states);
  };
  const std::string mem = "?MEM   Memory overflow\r\n";
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "-3FU" : "3FU");
    int failures = 0;
    int drops = 0;
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 100u) << "never succeeded";
      KuvTest::SetUp();
      ASSERT_EQ(UseBufferSizesForTesting(kTinySizes), 0);
      ASSERT_EQ(Run("I" + states[1].text), 0);
      ASSERT_EQ(Run("HK"), 0);
      ASSERT_EQ(Run("I" + states[3].text + kEsc + "J"), 0);
      if (redo) {
        ASSERT_EQ(Run("3FU"), 0);
      }
      ZFailAllocationAfter(n);
      const int status = Run(redo ? "-3FU" : "3FU");
      ZFailAllocationAfter(0);
      std::string reported = TakeOutput();
      if (status == 0 && reported.empty()) {
        EXPECT_EQ(Now(), redo ? states[3] : states[0]);
        ASSERT_EQ(Run(redo ? "3FU" : "-3FU"), 0);
        EXPECT_EQ(Now(), redo ? states[0] : states[3]);
        break;
      }
      for (const char* line : {kRedoDroppedNoMemory, kUndoDroppedNoMemory}) {
        if (reported.starts_with(line)) {
          reported.erase(0, std::string_view(line).size());
          ++drops;
        }
      }
      if (status == 0) {
        EXPECT_EQ(reported, "");
        EXPECT_EQ(Now(), redo ? states[3] : states[0]);
      } else {
        ++failures;
        EXPECT_EQ(reported, mem);
        EXPECT_TRUE(known(Now())) << Now();
      }
      ASSERT_EQ(Run(":9FU"), 0);
      EXPECT_TRUE(known(Now())) << Now();
      ASSERT_EQ(Run(":-9FU"), 0);
      EXPECT_TRUE(known(Now())) << Now();
      EXPECT_EQ(TakeOutput(), "");
    }
    // The text block grown for the undo holds the redo.
    EXPECT_EQ(failures > 0, !redo);
    EXPECT_GT(drops, 0);
  }
}

}  // namespace
