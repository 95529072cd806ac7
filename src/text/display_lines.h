// The edit buffer's text on the terminal: a stretch of it, and the lines
// around the pointer as an ES or EV value asks for them.
#pragma once

#include <cstdint>

// Types the edit buffer's characters at positions from..to-1 as TypeText
// does, in one piece on each side of the gap.
void TypeTextBetween(int32_t from, int32_t to);
// Shows the lines around the pointer as an ES or EV value encodes them.
void DisplayLines(int16_t value);
