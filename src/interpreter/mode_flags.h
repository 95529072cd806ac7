// The mode flags: words the user reads and sets with single commands and
// the rest of the editor tests bit by bit (their bits are named in
// common/flag_bits.h; the commands are in system/flags).
#pragma once

#include <csignal>
#include <cstdint>

#include "common/flag_bits.h"

struct ModeFlags {
  int16_t ed = 0;  // editing options: 1 caret literal, 2 no YCA, 16 keep pointer, 64 overlap
  int16_t eh = 0;  // error verbosity in bits 1-2, 4 shows the failed command
  int16_t es = 0;  // lines shown after a successful search
  // Terminal options. Read and changed by the Ctrl-C handler, so it is a
  // signal-safe word; it always holds a sign-extended 16-bit value.
  volatile std::sig_atomic_t et = 0;
  int16_t eu = kEuNoFlagging;  // case flagging on type-out (-1 none)
  int16_t ev = 0;              // lines shown before each prompt
  int16_t ez = 0;              // file options: 128 keeps form feeds in the text
  int16_t search_mode = 0;     // ^X: 0 letters match either case, otherwise exact
  int32_t form_feed = 0;       // ^E: -1 when the last page read ended at a form feed
  int16_t case_mode = 1;       // ^V/^W: 0 lower, 1 unchanged, 2 upper
  int16_t radix = 10;          // 8, 10 or 16
  int16_t trace = 0;           // ?: echo each command as it runs
};

extern ModeFlags g_flags;

// The values the flags hold before the terminal is set up.
void ResetModeFlags();
