// Showing text on the terminal: type-out with the ET and EU conversions and
// the echo of single characters, which every layer above may use.
#pragma once

#include <cstdint>

// Types start..end (end excluded) with the type-out conversions. Stops early,
// leaving the interrupt flag set, when Ctrl-C is typed.
void TypeText(const uint8_t* start, const uint8_t* end);
// Shows one character at once with the echo conversions.
void EchoCharacter(uint8_t character);
void TypeCrLf();
