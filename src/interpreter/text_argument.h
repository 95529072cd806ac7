// Reading the characters that follow a command: single characters, text
// arguments up to a delimiter; and passing over a command without
// executing it. (Built strings, which take in register texts, are
// execution/text_string.)
#pragma once

#include <cstdint>

// A text argument located in the running command string, by offsets into
// its block (which may move while the string runs): the characters
// start..end-1, and end is the closing delimiter.
struct TextArgument {
  int32_t start = 0;
  int32_t end = 0;
  int32_t Length() const { return end - start; }
};

// Moves the command pointer one on (echoing in trace mode); UTC/UTM at the
// last character of the string.
[[nodiscard]] int AdvanceCommandPointer();
// Locates a text argument closed by the delimiter (or, with the at-sign
// modifier, by the character after the command), leaving the command
// pointer on the closing delimiter; *found tells where the text lies.
[[nodiscard]] int FindTextArgument(uint8_t delimiter, TextArgument* found);
// The at-sign form of a command given its text as a number (n@I//,
// n@^Uq//): the two delimiters after it must enclose nothing. Leaves the
// command pointer on the second; IIA when anything stands between them.
[[nodiscard]] int SkipEmptyDelimitedArgument();
// Passes over the command under the command pointer and its arguments
// without executing it, leaving the pointer on the command's last
// character. Nothing is echoed, even in trace mode.
[[nodiscard]] int SkipCommand();
