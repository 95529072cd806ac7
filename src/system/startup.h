// Start-up and the orderly exit: the terminal, the areas the editor keeps
// for its whole run, the command line in Q-register Z and the command-line
// macro; and the clean-up every exit through ZExit runs.
#pragma once

#include <cstdint>

// The text of Q-register Z for the command line: the program's own name
// (the last component of argv[0]) and the arguments, joined with single
// spaces; an argument that holds a space or a tab is put in double quotes.
// Returns the length of the joined text; writes it to destination when
// that is not null (the caller sizes it by a first call with null).
int64_t JoinCommandLine(int argc, const char* const* argv, uint8_t* destination);

// Once, from CommandLoop: the terminal, the areas, the command-line macro.
// Returns whatever the macro's outcome.
void StartUp(int argc, char** argv);

// The areas every command relies on: the edit buffer, the register table
// and push-down list cleared, the stream flags cleared; installs ZCleanUp
// as the clean-up of ZExit. MEM and exit status 1 when memory is short.
void AllocateAreas();

// Stores the command line in Q-register Z (MEM and an immediate end with
// status 1 when it cannot be stored) and runs the command-line macro at top
// level. Returns the macro's status.
int RunCommandLineMacro(int argc, const char* const* argv);

// The quit check of two Ctrl-C and three Ctrl-Z at the prompt: changed
// text is saved first (SaveWorkBeforeQuitting); false when it could not be.
bool SaveBeforeLeavingPrompt();

// The clean-up part of ZExit: inputs closed, unfinished outputs closed and
// deleted, the areas freed, the terminal left at the start of a line.
void ZCleanUp();
