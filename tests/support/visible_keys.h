// Keys and command strings written as the command-line macro's source
// writes them, which reads better in a table than "\x1b" escapes: "`" (the
// accent grave) is ESC, and "~" with a character from "@" to "_" is the
// control byte of that character (~A is ^A, ~G the bell); every other
// character stands for itself. A "~" before anything else is a mistake in
// the test: it ends the test program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

inline std::string Keys(std::string_view visible) {
  std::string bytes;
  bytes.reserve(visible.size());
  for (size_t i = 0; i < visible.size(); ++i) {
    const char c = visible[i];
    if (c == '`') {
      bytes += '\x1b';
    } else if (c != '~') {
      bytes += c;
    } else if (i + 1 < visible.size() && visible[i + 1] >= '@' && visible[i + 1] <= '_') {
      bytes += static_cast<char>(visible[++i] - '@');
    } else {
      std::fprintf(stderr, "Keys(\"%.*s\"): \"~\" needs a character from @ to _ after it\n",
                   static_cast<int>(visible.size()), visible.data());
      std::abort();
    }
  }
  return bytes;
}
