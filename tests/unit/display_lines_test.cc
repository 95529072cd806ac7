// The lines shown around the pointer for an ES or EV value.
#include <string>

#include "interpreter/command_state.h"
#include "interpreter/typeout.h"
#include "kuv_test.h"
#include "text/display_lines.h"
#include "text/edit_buffer.h"

namespace {

class DisplayLinesTest : public KuvTest {};

constexpr int16_t Encode(int lines, int mark) { return static_cast<int16_t>(lines * 256 + mark); }

TEST_F(DisplayLinesTest, Encodings) {
  const std::string five = "l1\nl2\nl3x\nl4\nl5\nl6\n";
  struct Case {
    std::string text;
    int32_t pointer;
    int16_t value;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {five, 8, 0, ""},
      {five, 8, -1, "l3x\n"},
      {five, 8, Encode(0, 0x5E), "l3^x\n"},            // no lines counts as one
      {five, 8, Encode(1, '^'), "l3^x\n"},
      {five, 8, Encode(3, '^'), "l1\nl2\nl3^x\nl4\nl5\n"},
      {five, 8, Encode(1, 10), "l3\nx\n"},            // a bare line feed splits the line
      {five, 8, Encode(1, 1), "l3\nx\n"},
      {five, 8, Encode(1, 0xE9), "l3\xE9x\n"},        // the mark is sent unconverted
      {five, 0, Encode(3, '^'), "^l1\nl2\nl3x\n"},    // only what exists is shown
      {five, 19, Encode(3, '^'), "l5\nl6\n^"},
      {five, 18, Encode(255, '|'), "l1\nl2\nl3x\nl4\nl5\nl6|\n"},
      {"", 0, -1, ""},
      {"a\x1b" "b", 1, Encode(1, '^'), "a^$b"},      // the text is typed with conversions
  };
  // clang-format on
  // The gap may lie anywhere, the pointer's side or the other.
  for (const auto& c : cases) {
    for (int32_t gap = 0; gap <= static_cast<int32_t>(c.text.size()); ++gap) {
      SetUp();
      ClearEditBuffer();
      ASSERT_EQ(
          InsertText(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<int32_t>(c.text.size())),
          kSuccess);
      PlaceGap(gap);
      MovePointerBy(c.pointer - BufferPointer());
      TakeOutput();
      DisplayLines(c.value);
      EXPECT_EQ(TakeOutput(), c.shown) << "value " << c.value << " at " << c.pointer << " gap " << gap;
    }
  }
}

}  // namespace
