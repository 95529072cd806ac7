// Turns the command reference (doc/commands.md) into a C++ array, so that
// HELP types the very text the reference holds. Refuses what the help
// routines do not expect: bytes that are not UTF-8, control characters
// other than the line feed, a table row of more than 8 cells, and an empty
// file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/utf8.h"

namespace {

// The length of the valid UTF-8 character starting at i, or 0.
size_t SequenceLength(const std::string& text, size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 1;
  uint32_t code_point = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + i;
  return static_cast<size_t>(DecodeUtf8Sequence({bytes, text.size() - i}, code_point));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_reference SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_reference: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    std::fprintf(stderr, "%s: empty\n", argv[1]);
    return 1;
  }
  int line = 1;
  int bars = 0;  // the bars of a table row so far ("\|" is none)
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '|' && (i == 0 || text[i - 1] != '\\')) ++bars;
    if (c == '\n') {
      if (bars > 9) {
        std::fprintf(stderr, "%s:%d: a table row of more than 8 cells\n", argv[1], line);
        return 1;
      }
      bars = 0;
      ++line;
    }
    if ((c < 32 && c != '\n') || c == 127) {
      std::fprintf(stderr, "%s:%d: control character %d\n", argv[1], line, c);
      return 1;
    }
    const size_t length = SequenceLength(text, i);
    if (length == 0) {
      std::fprintf(stderr, "%s:%d: not UTF-8\n", argv[1], line);
      return 1;
    }
    i += length;
  }
  std::ostringstream out;
  out << "// Generated from " << argv[1] << " by tools/embed_reference.cc; do not edit.\n"
      << "#pragma once\n#include <cstddef>\n\n"
      << "// The command reference, UTF-8 with line feeds, followed by a NUL.\n"
      << "inline constexpr char kCommandReference[] = {";
  for (size_t i = 0; i < text.size(); ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<int>(static_cast<signed char>(text[i])) << ',';
  }
  out << "\n    0};\n"
      << "inline constexpr size_t kCommandReferenceSize = sizeof kCommandReference - 1;\n";
  std::ofstream result(argv[2], std::ios::binary | std::ios::trunc);
  result << out.str();
  return result ? 0 : 1;
}
