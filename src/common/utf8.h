// Reading UTF-8 sequences. A leaf header: every folder (and the build's
// own tools) may include it.
#pragma once

#include <cstdint>
#include <span>

// The length of the whole, valid UTF-8 sequence of 2 to 4 bytes that starts
// bytes, with its code point; 0 when there is none there: an ASCII or
// continuation byte first, a cut sequence, an overlong form, a surrogate or
// a value above U+10FFFF.
constexpr int DecodeUtf8Sequence(std::span<const uint8_t> bytes, uint32_t& code_point) {
  if (bytes.empty()) return 0;
  const uint8_t first = bytes[0];
  int length;
  uint32_t value;
  uint32_t smallest;  // below it the sequence is an overlong form
  if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1Fu, smallest = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0Fu, smallest = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, value = first & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < static_cast<size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

// How many bytes at the start of bytes make one character that a terminal
// shows as it is: 1 for an ASCII byte, 2 to 4 for a valid sequence; 0 when
// the first byte is part of no valid sequence (a stray continuation byte,
// the first of a cut or overlong sequence ...), which is shown as
// InvalidByteShown gives instead.
constexpr int ShowableCharacterLength(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0;
  if (bytes[0] < 0x80) return 1;
  uint32_t code_point = 0;
  return DecodeUtf8Sequence(bytes, code_point);
}

// The length a sequence whose first byte is lead claims, 2 to 4; 0 for a
// byte that begins none.
constexpr int Utf8LengthFromLead(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The visible form of a byte that is part of no valid sequence: "<", its
// value in two upper-case hex digits, ">" ("<C3>"), four characters.
struct InvalidByteText {
  char text[4];
};
constexpr InvalidByteText InvalidByteShown(uint8_t byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  return {{'<', kHex[byte >> 4], kHex[byte & 15], '>'}};
}

// The screen columns a terminal gives a character: 2 in the East Asian
// wide and fullwidth blocks, 0 for combining marks and the zero-width
// characters, 1 for the rest. A table of blocks, not the whole Unicode
// width data: enough for what is typed at a prompt and shown in the view.
constexpr int Utf8Columns(uint32_t code_point) {
  struct Block {
    uint32_t first, last;
  };
  constexpr Block kZeroWidth[] = {
      {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
      {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
  };
  constexpr Block kWide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const Block& b : kZeroWidth) {
    if (code_point >= b.first && code_point <= b.last) return 0;
  }
  for (const Block& b : kWide) {
    if (code_point >= b.first && code_point <= b.last) return 2;
  }
  return 1;
}
