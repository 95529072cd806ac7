// The character class table: one byte per character code. The high bits
// classify letters, digits and line terminators; the low four bits give the
// input class the command-string reader dispatches on.
#pragma once

#include <array>
#include <cstdint>

// A table byte joins these flags with one input class: "A" is 0x80 | 8 = 0x88 and "5" is 0x10 | 8
// = 0x18.
inline constexpr uint8_t kUpperCase = 0x80;       // A to Z
inline constexpr uint8_t kLowerCase = 0x40;       // a to z
inline constexpr uint8_t kLineTerminator = 0x20;  // LF, VT, FF
inline constexpr uint8_t kDigit = 0x10;           // 0 to 9
inline constexpr uint8_t kInputClassMask = 0x0F;

// Input classes of the command-string reader.
enum InputClass : uint8_t {
  // The classes fill 0 to 15, all that kInputClassMask can hold; a further class would run into
  // kDigit.
  kInputEscape = 0,
  kInputAsterisk = 1,
  kInputBackspace = 2,
  kInputControl = 3,
  kInputReturn = 4,
  kInputBell = 5,
  kInputEraseLine = 6,
  kInputControlZ = 7,
  kInputOrdinary = 8,
  kInputRubout = 9,
  kInputAccentGrave = 10,
  kInputLineFeed = 11,
  kInputLowerCase = 12,
  kInputSpace = 13,
  kInputPageBreak = 14,
  kInputControlC = 15,
};

// Works in two passes: the loop gives each code its flags and a default class, then set_input
// overrides the class of special characters. Codes 128 to 255 stay ordinary.
constexpr std::array<uint8_t, 256> MakeCharClassTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = kInputOrdinary;
    if (c >= 'A' && c <= 'Z') bits |= kUpperCase;
    if (c >= 'a' && c <= 'z') bits = kLowerCase | kInputLowerCase;
    if (c >= '0' && c <= '9') bits |= kDigit;
    if (c == 10 || c == 11 || c == 12) bits |= kLineTerminator;
    table[c] = bits;
  }
  auto set_input = [&table](int c, uint8_t input_class) {
    // Only the low four bits are replaced, so flags from the loop survive: LF goes from 0x28 to
    // 0x2B and is still a line terminator.
    table[c] = static_cast<uint8_t>((table[c] & ~kInputClassMask) | input_class);
  };
  // Control codes with a class of their own are left out and set below. NUL and TAB appear in
  // neither place, so they stay ordinary.
  for (int c : {1, 2, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 28, 29, 30, 31}) {
    set_input(c, kInputControl);
  }
  set_input(27, kInputEscape);
  set_input('*', kInputAsterisk);
  set_input(8, kInputBackspace);
  set_input(13, kInputReturn);
  set_input(7, kInputBell);
  set_input(21, kInputEraseLine);
  set_input(26, kInputControlZ);
  set_input(127, kInputRubout);
  set_input('`', kInputAccentGrave);
  set_input(10, kInputLineFeed);
  set_input(' ', kInputSpace);
  set_input(11, kInputPageBreak);
  set_input(12, kInputPageBreak);
  set_input(3, kInputControlC);
  return table;
}

inline constexpr std::array<uint8_t, 256> kCharClass = MakeCharClassTable();
static_assert(kCharClass[27] == kInputEscape && kCharClass['a'] == (kLowerCase | kInputLowerCase));

inline bool IsUpper(uint8_t c) { return (kCharClass[c] & kUpperCase) != 0; }
inline bool IsLower(uint8_t c) { return (kCharClass[c] & kLowerCase) != 0; }
inline bool IsLineTerminator(uint8_t c) { return (kCharClass[c] & kLineTerminator) != 0; }
// Only a to z change, by the fixed distance of 32 (97 becomes 65); other codes, including those
// above 127, come back unchanged.
inline uint8_t ToUpper(uint8_t c) { return IsLower(c) ? static_cast<uint8_t>(c - 32) : c; }
inline uint8_t ToLower(uint8_t c) { return IsUpper(c) ? static_cast<uint8_t>(c + 32) : c; }
