// Turns the command-line macro's source into the bytes the interpreter
// runs, as a C++ array: "`" becomes ESC, "~" and a character from "@" to
// "_" the control byte of that character (~A is ^A, ~C is ^C). Refuses a
// TAB (the ^I command), any other control character but the line feed, a
// stray "~", and a text that does not end with two ESCs.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_macro SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_macro: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string bytes;
  int line = 1;
  for (size_t i = 0; i < source.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (c == '\n') {
      ++line;
      bytes += '\n';
    } else if (c == '`') {
      bytes += '\x1b';
    } else if (c == '~') {
      const unsigned char next = i + 1 < source.size() ? static_cast<unsigned char>(source[i + 1]) : 0;
      if (next < '@' || next > '_') {
        std::fprintf(stderr, "%s:%d: \"~\" must be followed by a character from @ to _\n", argv[1], line);
        return 1;
      }
      bytes += static_cast<char>(next - '@');
      ++i;
    } else if (c < 32 || c >= 127) {
      std::fprintf(stderr, "%s:%d: character %d is not allowed (write control bytes with ~)\n", argv[1], line,
                   c);
      return 1;
    } else {
      bytes += static_cast<char>(c);
    }
  }
  while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\x1b\x1b") != 0) {
    std::fprintf(stderr, "%s: the macro must end with two ESCs (``)\n", argv[1]);
    return 1;
  }
  std::ostringstream out;
  out << "// Generated from " << argv[1] << " by tools/embed_macro.cc; do not edit.\n"
      << "#pragma once\n#include <cstdint>\n\n"
      << "// The command-line macro, ending with two ESCs and a NUL.\n"
      << "inline constexpr uint8_t kCommandLineMacro[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<int>(static_cast<unsigned char>(bytes[i]))
        << ',';
  }
  out << "\n    0};\n";
  std::ofstream result(argv[2], std::ios::binary | std::ios::trunc);
  result << out.str();
  return result ? 0 : 1;
}
