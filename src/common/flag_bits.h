// The bits and values of the mode flags that the editor tests, by name.
// The flags themselves are words of the interpreter (ModeFlags); a leaf
// header, so that every folder may name a bit without the flags record.
#pragma once

#include <cstdint>

// ED: editing options.
inline constexpr int kEdCaretIsPlain = 1;    // "^" in a built text argument is an ordinary character
inline constexpr int kEdDiscardAllowed = 2;  // Y, _ and F_ may discard text with an output open (no YCA)
inline constexpr int kEdKeepPointerOnFailure = 16;  // a failed unbounded search leaves the pointer
inline constexpr int kEdOverlappingMatches = 64;    // a repeated search steps one past the last start

// EH: error verbosity in its 1 and 2 bits, and one bit more.
inline constexpr int kEhVerbosityMask = 3;      // 1 code only, 2 (or 0) the message, 3 the explanation too
inline constexpr int kEhShowFailedCommand = 4;  // the command string up to the failure is shown after

// ET: terminal options.
inline constexpr int kEtImageMode = 1;  // type-out unconverted; n^T sends the byte unchanged
inline constexpr int kEtScope = 2;      // rubouts erase on the screen
inline constexpr int kEtLowerCase = 4;  // lower case typed into a string is kept
inline constexpr int kEtNoEcho = 8;     // ^T reads without echoing
inline constexpr int kEtNoWait = 32;    // ^T returns -1 when no key is waiting
inline constexpr int kEtExitOnError =
    128;                             // a failed command (status 1) or a Ctrl-C (status 0) ends the program
inline constexpr int kEtView = 256;  // the live view: the text's window above the command area
inline constexpr int kEtScreenMode = 512;      // read-only, always clear: W reports NYI while set
inline constexpr int kEtReadOnly1024 = 1024;   // read-only; tested nowhere else
inline constexpr int kEtExchangeBsDel = 2048;  // the backspace and DEL keys are exchanged
inline constexpr int kEtEightBit = 4096;       // codes 128 to 255 type and echo as themselves
inline constexpr int kEtGraveEnds = 8192;      // the accent grave ends a command string
inline constexpr int kEtVt200 = 16384;         // ESC typed introduces an escape sequence
inline constexpr int kEtCtrlCTrap = 32768;     // a Ctrl-C only clears this bit
// The bits the ET command cannot change.
inline constexpr int kEtReadOnlyBits = kEtScreenMode | kEtReadOnly1024;
// ET once the terminal is set up: scope, lower case, BS/DEL exchanged, eight-bit.
inline constexpr int kEtStartValue = kEtEightBit | kEtExchangeBsDel | kEtLowerCase | kEtScope;
static_assert(kEtStartValue == 6150);

// EU: case flagging on type-out (any other value flags lower case by
// showing it in upper case).
inline constexpr int kEuNoFlagging = -1;
inline constexpr int kEuFlagLower = 0;  // a lower-case letter as "'" and its upper-case form
inline constexpr int kEuFlagUpper = 1;  // lower case shown in upper case, upper case after "'"

// EZ: file options.
inline constexpr int kEzFormFeedIsText = 128;  // a form feed read is text and ends no page
