// The command tables: the 256-entry main table indexed by the command
// character, the caret table (^A to ^_), the E table (EA to EZ) and the F
// table. Built once as constant data.
#pragma once

#include <array>
#include <cstdint>

#include "interpreter/command_state.h"

// How SkipCommand passes over a command without running it.
enum class SkipClass : uint8_t {
  kPlain,             // nothing; clears the modifier flags
  kLeave,             // nothing; flags unchanged (NUL, LF, CR, space)
  kAtSign,            // nothing; sets the at-sign bit
  kText,              // one text argument closed by ESC
  kTextToCtrlA,       // one text argument closed by ^A
  kTextToBang,        // one text argument closed by "!"
  kTwoTexts,          // two text arguments closed by ESC
  kOneCharacter,      // the next character
  kRegisterName,      // a Q-register name: one character, two with a leading "."
  kRegisterAndText,   // a Q-register name, then a text argument
  kCondition,         // the condition letter of a conditional
  kCaret,             // "^" and the letter of the control command it writes
  kE,                 // an E command
  kF,                 // an F command
  kIllegal,           // not a command of its table (E and F tables only)
};

struct CommandRow {
  CommandHandler handler;
  SkipClass skip = SkipClass::kPlain;
};

extern const std::array<CommandRow, 256> kMainCommands;
// Indexed by the letter's offset from "A" (EA = 0 .. EZ = 25).
extern const std::array<CommandRow, 26> kECommands;
// Indexed by the character after F (upper-cased); null entries are IFC.
extern const std::array<CommandRow, 256> kFCommands;

// Handlers of the dispatcher itself.
int CmdCaretPrefix();
int CmdEPrefix();
int CmdFPrefix();
int CmdIllegal();
int CmdNotImplemented();
int CmdNoOp();
int CmdTrace();
