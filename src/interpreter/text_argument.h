// Reading the characters that follow a command: single characters, text
// arguments up to a delimiter; and passing over a command without
// executing it. (Built strings, which take in register texts, are
// execution/text_string.)
#pragma once

#include <cstdint>

// Start of the text argument last located by FindTextArgument, as an offset
// into the running command string's block. The text runs from here up to
// the command pointer (the closing delimiter, excluded).
extern int32_t g_text_argument_start;

// Moves the command pointer one on (echoing in trace mode); UTC/UTM at the
// last character of the string.
[[nodiscard]] int AdvanceCommandPointer();
// Locates a text argument closed by the delimiter (or, with the at-sign
// modifier, by the character after the command).
[[nodiscard]] int FindTextArgument(uint8_t delimiter);
// The at-sign form of a command given its text as a number (n@I//,
// n@^Uq//): the two delimiters after it must enclose nothing. Leaves the
// command pointer on the second; IIA when anything stands between them.
[[nodiscard]] int SkipEmptyDelimitedArgument();
// Passes over the command under the command pointer and its arguments
// without executing it, leaving the pointer on the command's last
// character. Nothing is echoed, even in trace mode.
[[nodiscard]] int SkipCommand();
