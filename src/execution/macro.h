// Macros: running a text as a command string one level deeper. M runs a
// Q-register's text; indirect command files run each string they read the
// same way. A level saves the caller's command-string state, starts with
// fresh expression and loop bases, takes one value in and hands one back.
#pragma once

#include <cstdint>
#include <span>

#include "interpreter/command_state.h"

struct LocalRegisterSet;
struct QRegister;
struct RegisterText;

inline constexpr int kMacroDepth = 32;

struct MacroLevel {
  // The caller's command-string state as it was when the level was entered
  // (its pointer on the M, or wherever the running command stands), after
  // the argument for the level was taken. Its modifier flags are not used:
  // they pass into the level and back out as they stand.
  CommandState caller;
  LocalRegisterSet* locals;  // the level's own local registers, or null to share the caller's
  QRegister* outer_locals;   // what local names resolved to before the level got its set
  RegisterText* held;        // the running register text, kept alive and unmoved until the level ends
};

struct MacroStack {
  MacroLevel levels[kMacroDepth];  // levels 0 .. g_cmd.macro_level are in use
};
extern MacroStack g_macro_stack;

// Enters a new level whose command string is text (an empty text is an
// empty string). The text must stay where it is until PopMacroLevel. A
// number on top of the caller's expression becomes the level's pending
// argument. PDO, with nothing changed, when 32 levels are in use.
[[nodiscard]] int PushMacroLevel(std::span<const uint8_t> text);
// Leaves the current level: the caller's state comes back, the level's
// local set and its hold on a register text are let go, and a value the
// level left is pushed onto the caller's expression. IFE when the level
// left an operator on top (the caller's state is restored all the same).
[[nodiscard]] int PopMacroLevel();
// Leaves the current level after it failed: as PopMacroLevel, but no value
// is passed out, so a failure is not reported again at every level.
void AbandonMacroLevel();

// Lets go of every level still entered (the reset before a test, after a
// run that ended the program from inside a macro).
void ResetMacroStack();

int CmdMacro();  // M
