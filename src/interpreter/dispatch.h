// The command tables: the 256-entry main table indexed by the command
// character, the caret table (^A to ^_), the E table (EA to EZ) and the F
// table. Built once as constant data.
#pragma once

#include <array>
#include <cstdint>

#include "interpreter/command_state.h"

struct CommandRow {
  CommandHandler handler;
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
