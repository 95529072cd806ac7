// Allocation failure at every allocation a command makes, one after the
// other: the command either does all its work or reports MEM once and leaves
// the text it was to change as it was (the undo history may be dropped
// with its one line either way); reading a page instead stops short
// without an error, and the rest of the page follows once memory is back.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "file_scratch.h"
#include "platform/test_hooks.h"
#include "text/edit_buffer.h"
#include "text/undo.h"

namespace {

const char kEsc[] = "\x1b";
const char kMem[] = "?MEM   Memory overflow\r\n";
// A file that cannot get its read-ahead block fails to open.
const char kNoMemoryToOpen[] = "?SYS   Cannot allocate memory\r\n?UFI   unable to open file ";

std::string BufferText() {
  std::string s;
  for (auto half : {TextBeforeGap(), TextAfterGap()}) s.append(half.begin(), half.end());
  return s;
}

struct FaultCase {
  const char* name;
  std::string setup;                // run first, with memory
  std::string command;              // run with the nth allocation failing
  std::string probe;                // run afterwards; what it types is compared
  std::string succeeded;            // the probe's output after the command succeeded
  std::vector<std::string> failed;  // the outputs allowed after MEM
};

class FaultTest : public FileTest {
 protected:
  void TearDown() override {
    ZFailAllocationAfter(0);
    FileTest::TearDown();
  }
  // Tiny growth sizes put an allocation behind nearly every insertion.
  void Fresh() {
    KuvTest::SetUp();
    ASSERT_EQ(UseBufferSizesForTesting({8, 8, 16, 4, INT32_MAX}), 0);
  }
};

TEST_F(FaultTest, EveryAllocationOfACommandMayFail) {
  const std::string text(300, 't');
  const std::string I = "I" + text + kEsc;
  WriteFile("f", "file text\n");
  const std::string file = Path("f") + kEsc;
  // clang-format off
  const FaultCase cases[] = {
      {"insert", "Iabc" + std::string(kEsc), I, "HT", "abc" + text, {"abc"}},
      {"insertions in a loop", "Iabc" + std::string(kEsc), "3<" + I + ">", "HT",
       "abc" + text + text + text, {"abc", "abc" + text, "abc" + text + text}},
      {"insert register", "@^UA/" + text + "/Iab" + kEsc, "GA", "HT", "ab" + text, {"ab"}},
      // Without the colon X empties the register before it copies.
      {"copy to register", I + "@^UA/old/", "HXA", "GA HT", text + text, {text}},
      {"append to register", I + "@^UA/old/", "H:XA", "GA HT", text + "old" + text,
       {text + "old"}},
      {"text to register", "@^UA/old/", "@^UA/" + text + "/", "GA HT", text, {""}},
      {"text appended to register", "@^UA/old/", ":@^UA/" + text + "/", "GA HT", "old" + text, {"old"}},
      {"register from file", "@^UA/old/", "EQA" + file, "GA HT", "file text\n", {"old"}},
      {"macro", "@^UA/" + I + "/", "MA", "HT", text, {""}},
      // The gap away from the pointer: an append, and replacements at the
      // end with the gap before the match and inside it.
      {"append, gap elsewhere", "Iabc" + std::string(kEsc) + "JIx" + kEsc + "ZJ", I, "HT",
       "xabc" + text, {"xabc"}},
      {"replace at the end, gap before", "Iabcneedle" + std::string(kEsc) + "JIx" + kEsc + "ZJ",
       "-FSneedle" + std::string(kEsc) + text + kEsc, "HT", "xabc" + text, {"xabcneedle"}},
      {"replace at the end, gap inside", "Iabcneexdle" + std::string(kEsc) + "6JDZJ",
       "-FSneedle" + std::string(kEsc) + text + kEsc, "HT", "abc" + text, {"abcneedle"}},
      {"replace last, gap elsewhere", "Iabc" + std::string(kEsc) + "JIx" + kEsc + "ZJIyz" + kEsc,
       "FR" + text + kEsc, "HT", "xabc" + text, {"xabcyz"}},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 500u) << "never succeeded";
      Fresh();
      ASSERT_EQ(Run(c.setup), 0) << TakeOutput();
      TakeOutput();
      ZFailAllocationAfter(n);
      const int status = Run(c.command);
      ZFailAllocationAfter(0);
      std::string reported = TakeOutput();
      // The undo history may be what ran out: it goes with one line, and
      // the command goes on.
      if (reported.starts_with(kUndoDroppedNoMemory)) {
        reported.erase(0, std::string_view(kUndoDroppedNoMemory).size());
      }
      ASSERT_EQ(Run(c.probe), 0);
      const std::string probed = TakeOutput();
      if (status == 0) {
        EXPECT_EQ(reported, "") << "allocation " << n;
        EXPECT_EQ(probed, c.succeeded) << "allocation " << n;
        break;
      }
      ++failures;
      ASSERT_EQ(status, -1) << "allocation " << n;
      EXPECT_TRUE(reported == kMem || reported.starts_with(kNoMemoryToOpen))
          << "allocation " << n << ": " << reported;
      EXPECT_NE(std::find(c.failed.begin(), c.failed.end(), probed), c.failed.end())
          << "allocation " << n << ": " << probed;
    }
    EXPECT_GT(failures, 0) << "the command allocates nothing: the case shows nothing";
  }
}

// A page read while memory runs out is cut short without a message; the
// next A goes on where it stopped, and EC then writes every byte.
TEST_F(FaultTest, ReadingStopsShortAndGoesOn) {
  std::string file;
  for (int i = 0; i < 400; ++i) file += "line " + std::to_string(i) + (i % 97 == 96 ? "\f" : "\n");
  WriteFile("in", file);
  int short_pages = 0;
  for (uint32_t n = 1; n < 60; ++n) {
    SCOPED_TRACE(n);
    Fresh();
    ASSERT_EQ(Run("ER" + Path("in") + kEsc + "EW" + Path("out") + kEsc), 0);
    TakeOutput();  // from the second round on, "out" is superseded
    ZFailAllocationAfter(n);
    const int status = Run("Y");
    ZFailAllocationAfter(0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(TakeOutput(), "");
    const std::string page = BufferText();
    ASSERT_EQ(file.compare(0, page.size(), page), 0) << "not the start of the file";
    // The rest of the page, then everything else.
    const bool cut_short = page.size() < file.find('\f');
    if (cut_short) ++short_pages;
    ASSERT_EQ(Run(cut_short ? "A EC" : "EC"), 0);
    EXPECT_EQ(TakeOutput(), "");
    ASSERT_TRUE(ReadFile("out") == file);
  }
  EXPECT_GT(short_pages, 0);
}

}  // namespace
