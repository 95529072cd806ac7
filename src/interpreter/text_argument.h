// Reading the characters that follow a command: single characters, text
// arguments up to a delimiter, built strings with the control conventions
// of text strings; and passing over a command without executing it.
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
// Locates a text argument closed by ESC and copies it, converted, into
// destination, which holds capacity characters; returns the count stored in
// *stored. STL when the built string would not fit.
[[nodiscard]] int BuildTextString(uint8_t* destination, int32_t capacity, int32_t* stored);
// Passes over the command under the command pointer and its arguments.
[[nodiscard]] int SkipCommand();
