// The command tables' rows (dispatch.cc names every handler) and the
// handlers of the dispatcher itself.
#pragma once

#include "interpreter/command_table.h"

// Handlers of the dispatcher itself.
int CmdCaretPrefix();
int CmdEPrefix();
int CmdFPrefix();
int CmdNotImplemented();
int CmdNoOp();
int CmdTrace();
