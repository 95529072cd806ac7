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
