// The commands whose whole job is output or the end of output (^A, ^L,
// ESC), and the terminal mode this system does not provide.
#pragma once

// Not provided on this system: reports NYI and fails.
int ZSetTerminalMode(int mode, bool on);

int CmdTypeMessage();  // ^A
int CmdFormFeed();     // ^L
int CmdEscape();       // ESC and $
