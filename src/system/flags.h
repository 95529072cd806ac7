// The commands that read and set the mode flags.
#pragma once

#include "interpreter/mode_flags.h"
#include "terminal/output_commands.h"

// Command handlers.
int CmdEditFlag();           // ED
int CmdErrorFlag();          // EH
int CmdSearchDisplayFlag();  // ES
int CmdTerminalFlag();       // ET
int CmdCaseFlagging();       // EU
int CmdPromptDisplayFlag();  // EV
int CmdFileFlag();           // EZ
int CmdSearchMode();         // ^X
int CmdFormFeedFlag();       // ^E
int CmdEndOfFileFlag();      // ^N
int CmdLowerCase();          // ^V
int CmdUpperCase();          // ^W
