// The character codes the editor gives a meaning of its own. A leaf header:
// every folder may include it.
#pragma once

#include <cstdint>

// The control character typed as Ctrl and the letter (or one of @ [ \ ] ^ _):
// Ctrl('A') is 1, Ctrl('[') is ESC.
constexpr uint8_t Ctrl(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kVerticalTab = 11;
inline constexpr uint8_t kFormFeed = 12;
inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kDelete = 127;  // the rubout key
inline constexpr uint8_t kInterruptCharacter = Ctrl('C');
