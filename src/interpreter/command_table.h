// The command tables: the 256-entry main table indexed by the command
// character (its rows 1 to 31 also serve the caret forms ^A to ^_), the E
// table and the F table, indexed by the upper-cased character after E or F.
// Each row is a command's handler and how SkipCommand passes over it; the
// rows are written in dispatch.cc, one per command. Built once as constant
// data. This header holds only their shape: the execution loop and
// SkipCommand read the tables without knowing the handlers, which
// dispatch.cc, on top of every layer, names.
#pragma once

#include <array>
#include <cstdint>

#include "interpreter/command_state.h"

// How SkipCommand passes over a command without running it.
enum class SkipClass : uint8_t {
  kPlain,            // nothing; clears the modifier flags
  kLeave,            // nothing; flags unchanged (NUL, LF, CR, space)
  kSetsAtSign,       // nothing; sets the at-sign bit
  kText,             // one text argument closed by ESC
  kTextToCtrlA,      // one text argument closed by ^A
  kTextToBang,       // one text argument closed by "!"
  kTwoTexts,         // two text arguments closed by ESC
  kOneCharacter,     // the next character
  kRegisterName,     // a Q-register name: one character, two with a leading "."
  kRegisterAndText,  // a Q-register name, then a text argument
  kCondition,        // the condition letter of a conditional
  kCaret,            // "^" and the letter of the control command it writes
  kE,                // an E command
  kF,                // an F command
  kIllegal,          // no command: running it is an error; the main table passes over it as kPlain
};

struct CommandRow {
  CommandHandler handler;
  SkipClass skip;
};

int CmdIllegal();
// The row of a character that is no command of its table: ILL when run from
// the main table; the E and F prefixes report IEC and IFC for it instead.
inline constexpr CommandRow kNoCommand = {CmdIllegal, SkipClass::kIllegal};
constexpr bool IsCommand(const CommandRow& row) { return row.skip != SkipClass::kIllegal; }

extern const std::array<CommandRow, 256> kMainCommands;
extern const std::array<CommandRow, 256> kECommands;
extern const std::array<CommandRow, 256> kFCommands;
