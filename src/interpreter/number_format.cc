/*
 * Turns a number into digits, lowest first in a local buffer, then copies them in reverse into the
 * shared area, which the next call overwrites.
 */
#include "interpreter/number_format.h"

NumberArea g_number_area;

void FormatNumber(int32_t value, int radix) {
  uint8_t reversed[kNumberAreaSize];
  int n = 0;
  bool negative = false;
  if (value == 0) {
    reversed[n++] = '0';
  } else if (radix == 10) {
    // Work on the non-positive value so that -2147483648 has a magnitude.
    int32_t v = value;
    negative = v < 0;
    if (!negative) v = -v;
    while (v != 0) {
      // v is never positive here, so the remainder is not either: -42 gives '0' - (-2) = '2', then
      // '4'.
      reversed[n++] = static_cast<uint8_t>('0' - v % 10);
      v /= 10;
    }
  } else {
    const uint32_t base = radix == 8 ? 8 : 16;
    uint32_t v = static_cast<uint32_t>(value);
    while (v != 0) {
      reversed[n++] = static_cast<uint8_t>("0123456789ABCDEF"[v % base]);
      v /= base;
    }
  }
  int out = 0;
  if (negative) g_number_area.digits[out++] = '-';
  while (n > 0) g_number_area.digits[out++] = reversed[--n];
  g_number_area.length = out;
}
