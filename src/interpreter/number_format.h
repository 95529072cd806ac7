// The area numbers are formatted into, for showing and inserting them.
#pragma once

#include <cstdint>

// The 13-byte area numbers are formatted into.
inline constexpr int kNumberAreaSize = 13;
struct NumberArea {
  uint8_t digits[kNumberAreaSize];
  int length;  // write position after the last character
};
extern NumberArea g_number_area;

// Writes value's digits into g_number_area: in radix 10 with a "-" when
// negative, in 8 or 16 as the unsigned 32-bit value (upper-case digits).
void FormatNumber(int32_t value, int radix);
