// Showing text on the terminal: type-out with the ET and EU conversions,
// the echo of single characters, the lines around the pointer, and the
// commands whose whole job is output (^A, ^L, ESC).
#pragma once

#include <cstdint>

// Types start..end (end excluded) with the type-out conversions. Stops early,
// leaving the interrupt flag set, when Ctrl-C is typed.
void TypeText(const uint8_t* start, const uint8_t* end);
// Shows one character at once with the echo conversions.
void EchoCharacter(uint8_t character);
void TypeCrLf();
// Types the edit buffer's characters at positions from..to-1 as TypeText
// does, in one piece on each side of the gap.
void TypeTextBetween(int32_t from, int32_t to);
// Shows the lines around the pointer as an ES or EV value encodes them.
void DisplayLines(int16_t value);
// "\r\n" and then each explanation line of the code followed by "\r\n".
void TypeErrorHelp(int code);

// Not provided on this system: reports NYI and fails.
int ZSetTerminalMode(int mode, bool on);

int CmdTypeMessage();  // ^A
int CmdFormFeed();     // ^L
int CmdEscape();       // ESC and $
