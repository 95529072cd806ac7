// Built text strings: a text argument copied with the control conventions
// of text strings, taking in the texts of Q-registers (^EQq), so above the
// text layer.
#pragma once

#include <cstdint>
#include <span>

// Locates a text argument closed by ESC (or the at-sign delimiter) and
// copies it into destination, resolving carets, ^Q/^R quoting, ^V/^W case
// control and the case mode, ^EQq and ^EUq; other ^E pairs are stored as
// they are for the search matcher. The destination's size is the most
// characters the string may have: STL when it would hold more (nothing is
// written past it). On success *stored is the count stored and the command
// pointer is on the closing delimiter; on failure the pointer is where the
// fault was found and *stored is untouched (the destination may have been
// written to).
[[nodiscard]] int BuildTextString(std::span<uint8_t> destination, int32_t* stored);
