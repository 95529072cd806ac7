// The character class table: one byte per character code. The high bits
// classify letters, digits and line terminators; the low four bits give the
// input class the command-string reader dispatches on.
#pragma once

#include <array>
#include <cstdint>

#include "common/characters.h"

inline constexpr uint8_t kUpperCase = 0x80;       // A to Z
inline constexpr uint8_t kLowerCase = 0x40;       // a to z
inline constexpr uint8_t kLineTerminator = 0x20;  // LF, VT, FF
inline constexpr uint8_t kDigit = 0x10;           // 0 to 9
inline constexpr uint8_t kInputClassMask = 0x0F;

// Input classes of the command-string reader.
enum InputClass : uint8_t {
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

constexpr std::array<uint8_t, 256> MakeCharClassTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = kInputOrdinary;
    if (c >= 'A' && c <= 'Z') bits |= kUpperCase;
    if (c >= 'a' && c <= 'z') bits = kLowerCase | kInputLowerCase;
    if (c >= '0' && c <= '9') bits |= kDigit;
    if (c == kLineFeed || c == kVerticalTab || c == kFormFeed) bits |= kLineTerminator;
    table[c] = bits;
  }
  auto set_input = [&table](int c, uint8_t input_class) {
    table[c] = static_cast<uint8_t>((table[c] & ~kInputClassMask) | input_class);
  };
  // The control characters echoed as a caret and a letter; the others
  // below have a handler of their own, and NUL and tab are ordinary.
  for (char letter : {'A', 'B', 'D', 'E', 'F', 'N', 'O',  'P', 'Q', 'R',
                      'S', 'T', 'V', 'W', 'X', 'Y', '\\', ']', '^', '_'}) {
    set_input(Ctrl(letter), kInputControl);
  }
  set_input(kEscape, kInputEscape);
  set_input('*', kInputAsterisk);
  set_input(kBackspace, kInputBackspace);
  set_input(kCarriageReturn, kInputReturn);
  set_input(kBell, kInputBell);
  set_input(Ctrl('U'), kInputEraseLine);
  set_input(Ctrl('Z'), kInputControlZ);
  set_input(kDelete, kInputRubout);
  set_input('`', kInputAccentGrave);
  set_input(kLineFeed, kInputLineFeed);
  set_input(' ', kInputSpace);
  set_input(kVerticalTab, kInputPageBreak);
  set_input(kFormFeed, kInputPageBreak);
  set_input(kInterruptCharacter, kInputControlC);
  return table;
}

inline constexpr std::array<uint8_t, 256> kCharClass = MakeCharClassTable();
static_assert(kCharClass[kEscape] == kInputEscape && kCharClass['a'] == (kLowerCase | kInputLowerCase));

inline bool IsUpper(uint8_t c) { return (kCharClass[c] & kUpperCase) != 0; }
inline bool IsLower(uint8_t c) { return (kCharClass[c] & kLowerCase) != 0; }
inline bool IsLineTerminator(uint8_t c) { return (kCharClass[c] & kLineTerminator) != 0; }
inline uint8_t ToUpper(uint8_t c) { return IsLower(c) ? static_cast<uint8_t>(c - 32) : c; }
inline uint8_t ToLower(uint8_t c) { return IsUpper(c) ? static_cast<uint8_t>(c + 32) : c; }
