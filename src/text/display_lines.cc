// The lines around the pointer, as an ES or EV value asks for them: shown
// after a successful search, before the prompt, and by the line-feed and
// backspace immediate commands.
#include "text/display_lines.h"

#include "interpreter/typeout.h"
#include "platform/console.h"
#include "text/edit_buffer.h"

// The value's high byte is the number of lines n (0 counts as 1), its low
// byte the mark shown at the pointer: 0 none, 1 to 31 a bare line feed
// (splitting the line at the pointer), otherwise that character. The text
// runs from the start of the line n - 1 lines before the pointer's to the
// end of the n-th line after it. -1 is one line without a mark.
void TypeTextBetween(int32_t from, int32_t to) {
  const TextPieces pieces = TextBetween(from, to);
  TypeBufferPieces(pieces.before_gap, pieces.after_gap);
}

void DisplayLines(int16_t value) {
  if (value == 0) return;
  int32_t lines = 1;
  uint8_t mark = 0;
  if (value != -1) {
    const auto bits = static_cast<uint16_t>(value);
    mark = static_cast<uint8_t>(bits & 0xFF);
    lines = bits >> 8;
    if (lines == 0) lines = 1;
  }
  const int32_t pointer = BufferPointer();
  TypeTextBetween(pointer + LineOffset(1 - lines), pointer);
  if (mark >= 1 && mark <= 31) {
    ZDisplayCharacter(10);
  } else if (mark >= 32) {
    ZDisplayCharacter(mark);
  }
  TypeTextBetween(pointer, pointer + LineOffset(lines));
}
