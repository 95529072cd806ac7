// Reading a page takes whole buffered lines at a time; the pages it reads,
// and where a page is cut short when memory runs out, must be exactly
// those of reading one line after another.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "buffer_text.h"
#include "common/flag_bits.h"
#include "file_scratch.h"
#include "files/pages.h"
#include "files/streams.h"
#include "platform/memory.h"
#include "platform/test_hooks.h"
#include "system/flags.h"
#include "text/edit_buffer.h"

namespace {

// The page as ReadPage's rules define it: one line after another.
int ReadPageLineByLine() {
  for (;;) {
    bool memory_full = false;
    if (ReadLineIntoBuffer(&memory_full) != 0) return -1;
    if (CurrentInputAtEnd() || g_flags.form_feed != 0 || memory_full) return 0;
  }
}

class PageReadingTest : public FileTest {
 protected:
  void TearDown() override {
    ZFailAllocationAfter(0);
    FileTest::TearDown();
  }
  // Reads the whole file page after page, the allocation fail_at requests
  // from the start failing (0: none): each page's text, form feed flag and
  // end-of-file flag, and how much the page that memory cut short held.
  std::string ReadAllPages(const BufferSizes& sizes, uint32_t fail_at, bool line_by_line) {
    EXPECT_EQ(UseBufferSizesForTesting(sizes), 0);
    EXPECT_EQ(Run("ER" + Path("in") + "\x1b"), 0);
    std::string log;
    ZFailAllocationAfter(fail_at);
    for (int pages = 0; pages < 200 && !CurrentInputAtEnd(); ++pages) {
      ClearEditBuffer();
      if ((line_by_line ? ReadPageLineByLine() : ReadPage()) != 0) return log + "error";
      log += BufferText() + (g_flags.form_feed ? "<FF>" : "") + (CurrentInputAtEnd() ? "<EOF>" : "") + "|";
    }
    ZFailAllocationAfter(0);
    return log;
  }
};

TEST_F(PageReadingTest, WholeLinesAtATimeReadTheSamePagesAsOneLineAtATime) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "word " + std::to_string(i) + (i % 7 == 0 ? "\v" : "\n");
  const std::string long_line = std::string(40000, 'x') + "\n" + std::string(70000, 'y');
  // clang-format off
  const std::vector<std::string> inputs = {
      "",
      "no line end",
      "one\ntwo\n",
      many,
      many + "\f" + many + "\f\fend",
      many + many + many + many + "\f" + many,
      "\fstarts with a page end\n",
      "cr lf\r\nlines\r\n\f\r\n",
      long_line,
      many.substr(0, 5000) + long_line + "\f" + many.substr(0, 2000),
  };
  // clang-format on
  // clang-format off
  const std::vector<BufferSizes> sizes = {
      kNormalBufferSizes,
      {8, 8, 16, 4, INT32_MAX},
      {100, 100, 300, 50, INT32_MAX},
      {64, 64, 1000, 1, INT32_MAX},
      {64, 64, 100, 0, INT32_MAX},
      {100, 100, 300, 50, 2500},  // the largest text cuts pages short
  };
  // clang-format on
  for (const std::string& input : inputs) {
    WriteFile("in", input);
    for (const BufferSizes& s : sizes) {
      for (const int16_t ez : {int16_t{0}, int16_t{kEzFormFeedIsText}}) {
        for (const uint32_t fail_at : {0u, 1u, 2u, 5u, 17u}) {
          g_flags.ez = ez;
          const std::string want = ReadAllPages(s, fail_at, true);
          g_flags.ez = ez;
          const std::string got = ReadAllPages(s, fail_at, false);
          EXPECT_EQ(got, want) << "input of " << input.size() << " bytes, sizes " << s.gap_slack << "/"
                               << s.reserve_floor << "/" << s.max_text << ", EZ " << ez
                               << ", failing allocation " << fail_at;
        }
      }
    }
  }
}

// The buffer's layout: where the gap, the text after it and the reserve end.
std::string Layout() {
  return std::to_string(g_buffer.gap_start) + "/" + std::to_string(g_buffer.gap_end) + "/" +
         std::to_string(g_buffer.text_end) + "/" + std::to_string(g_buffer.allocation_end);
}

std::string Lines(int count, int first) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += "line " + std::to_string(i) + " of a file large enough for huge pages\n";
  }
  return text;
}

// What limits the heap while pages are read: the allocation that fails
// (counted from the first page on; 0 none) or the most bytes the editor may
// hold beyond what it holds before the first page (0 no cap).
struct HeapLimit {
  uint32_t fail_at;
  uint64_t cap;
};

class LargePageReadingTest : public PageReadingTest {
 protected:
  void TearDown() override {
    g_fuzz_limits.allocation_cap = 0;
    PageReadingTest::TearDown();
  }
  // Reads the file "in" page after page with the editor's own sizes, after
  // the first page running change on the file: each page's length, text,
  // flags and the buffer's layout after it.
  std::string ReadAllPages(HeapLimit limit, bool line_by_line, void (*change)(const std::string& path)) {
    EXPECT_EQ(UseBufferSizesForTesting(kNormalBufferSizes), 0);
    EXPECT_EQ(Run("ER" + Path("in") + "\x1b"), 0);
    std::string log;
    ZFailAllocationAfter(limit.fail_at);
    if (limit.cap != 0) g_fuzz_limits.allocation_cap = g_fuzz_limits.allocated + limit.cap;
    for (int pages = 0; pages < 40 && !CurrentInputAtEnd(); ++pages) {
      if (pages == 1 && change != nullptr) change(Path("in"));
      ClearEditBuffer();
      if ((line_by_line ? ReadPageLineByLine() : ReadPage()) != 0) return log + "error";
      const std::string text = BufferText();
      log += std::to_string(text.size()) + " " + std::to_string(std::hash<std::string>{}(text)) +
             (g_flags.form_feed ? " <FF>" : "") + (CurrentInputAtEnd() ? " <EOF>" : "") + " " + Layout() +
             "|";
    }
    ZFailAllocationAfter(0);
    g_fuzz_limits.allocation_cap = 0;
    return log;
  }
};

void AppendLines(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  const std::string more = Lines(150000, 1000000);
  ASSERT_EQ(std::fwrite(more.data(), 1, more.size(), f), more.size());
  std::fclose(f);
}

void TruncateTo3MB(const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 3 << 20), 0); }

// A page read from a regular file asks the heap for room for the rest of
// the file when the buffer first has to grow, and reading a line at a
// time does not: the buffer must still pass through exactly the same
// sizes, so that a failing allocation or a full heap cuts each page at
// the same line, and a file that grows or shrinks after the room was
// asked for is read the same.
TEST_F(LargePageReadingTest, RoomForTheRestOfTheFileLeavesTheGrowthAsItWas) {
  const std::string lines = Lines(100000, 0);  // about 5 MB
  struct Input {
    std::string text;
    void (*change)(const std::string& path);
  };
  // clang-format off
  const std::vector<Input> inputs = {
      {lines, nullptr},
      {lines.substr(0, 2 << 20) + "\f" + lines.substr(2 << 20) + "\fend\n", nullptr},
      {lines.substr(0, 2 << 20) + "\f" + lines.substr(2 << 20), AppendLines},
      {lines.substr(0, 2 << 20) + "\f" + lines.substr(2 << 20), TruncateTo3MB},
  };
  // clang-format on
  // clang-format off
  const std::vector<HeapLimit> limits = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0}, {40, 0}, {0, 3 << 20}, {0, 7 << 20}, {0, 9 << 20},
  };
  // clang-format on
  for (const Input& input : inputs) {
    for (const HeapLimit& limit : limits) {
      WriteFile("in", input.text);
      const std::string want = ReadAllPages(limit, true, input.change);
      WriteFile("in", input.text);
      const std::string got = ReadAllPages(limit, false, input.change);
      EXPECT_EQ(got, want) << "input of " << input.text.size() << " bytes, failing allocation "
                           << limit.fail_at << ", cap " << limit.cap;
    }
  }
}

// The room is really asked for: the first growth of a page read takes
// room for the whole rest of the file, where one for a line takes a step.
TEST_F(LargePageReadingTest, APageReadTakesRoomForTheRestOfTheFile) {
  const std::string lines = Lines(100000, 0);
  WriteFile("in", lines);
  for (const bool whole_page : {false, true}) {
    ASSERT_EQ(UseBufferSizesForTesting(kNormalBufferSizes), 0);
    ASSERT_EQ(Run("ER" + Path("in") + "\x1b"), 0);
    bool memory_full = false;
    while (ReadReserveSize() >= BufferSizesInUse().reserve_floor) {
      ASSERT_EQ(ReadLineIntoBuffer(&memory_full, false), 0);
    }
    ASSERT_EQ(ReadLineIntoBuffer(&memory_full, whole_page), 0);
    ASSERT_FALSE(memory_full);
    if (whole_page) {
      EXPECT_GE(ZCapacity(g_buffer.block), lines.size());
    } else {
      EXPECT_LT(ZCapacity(g_buffer.block), 1u << 20);
    }
    EXPECT_EQ(ReadPage(), 0);
    EXPECT_EQ(BufferText(), lines);
  }
}

}  // namespace
