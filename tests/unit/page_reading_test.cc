// Reading a page takes whole buffered lines at a time; the pages it reads,
// and where a page is cut short when memory runs out, must be exactly
// those of reading one line after another.
#include <string>
#include <vector>

#include "buffer_text.h"
#include "file_scratch.h"
#include "files/pages.h"
#include "files/streams.h"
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
  const std::vector<BufferSizes> sizes = {
      kNormalBufferSizes,
      {8, 8, 16, 4, INT32_MAX},
      {100, 100, 300, 50, INT32_MAX},
      {64, 64, 1000, 1, INT32_MAX},
      {64, 64, 100, 0, INT32_MAX},
      {100, 100, 300, 50, 2500},  // the largest text cuts pages short
  };
  for (const std::string& input : inputs) {
    WriteFile("in", input);
    for (const BufferSizes& s : sizes) {
      for (const int ez : {0, 128}) {
        for (const uint32_t fail_at : {0u, 1u, 2u, 5u, 17u}) {
          g_flags.ez = ez;
          const std::string want = ReadAllPages(s, fail_at, true);
          g_flags.ez = ez;
          const std::string got = ReadAllPages(s, fail_at, false);
          EXPECT_EQ(got, want) << "input of " << input.size() << " bytes, sizes " << s.gap_slack
                               << "/" << s.reserve_floor << "/" << s.max_text << ", EZ " << ez
                               << ", failing allocation " << fail_at;
        }
      }
    }
  }
}

}  // namespace
