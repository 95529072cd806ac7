// Showing text on the terminal: type-out with the ET and EU conversions and
// the echo of single characters, which every layer above may use.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// How text of the edit buffer shows its bytes. Commands count bytes, so a
// D can leave half of a character; on a terminal (with the 4096 bit of ET,
// outside image mode) kVisibleOnTerminal shows a byte that is part of no
// valid UTF-8 sequence as "<C3>" and DEL as "^?", so that it is seen.
// Elsewhere such bytes go out as kAsTyped sends them.
enum class ShowBytes { kAsTyped, kVisibleOnTerminal };

// Types start..end (end excluded) with the type-out conversions. Stops early,
// leaving the interrupt flag set, when Ctrl-C is typed.
void TypeText(const uint8_t* start, const uint8_t* end, ShowBytes show = ShowBytes::kAsTyped);
// Types buffer text held in two pieces (the two sides of the gap) as one
// text, bytes visible on a terminal: a sequence the gap splits is judged
// whole.
void TypeBufferPieces(std::span<const uint8_t> first, std::span<const uint8_t> second);
// Shows one character at once with the echo conversions.
void EchoCharacter(uint8_t character);
// Types a warning line that names a file: text (ending in the opening
// quotation mark), the path, the closing one and, when a reason is given,
// ": " and the reason.
void TypeFileWarning(std::string_view text, std::string_view path, std::string_view reason);

// Whether the live view holds the screen: the lines around the pointer are
// on it, so the ES and EV displays type nothing. Only the view sets it.
extern bool g_view_showing;
