// The two ways out of the editor. Implemented in console.cc, beside the
// output block: a write that fails exits, and every exit writes what waits.
#pragma once

// The orderly exit: runs the clean-up routine installed by start-up (files
// closed, areas freed, terminal line ended), restores the terminal and ends
// the process with the status. Entered again from within the clean-up (a
// failing final write) it ends the process at once.
[[noreturn]] void ZExit(int status);

// The orderly exit of a hangup or SIGTERM: the clean-up first saves the
// work that would otherwise be lost (see ZExitSavesWork).
[[noreturn]] void ZExitSavingWork(int status);
// The running exit is one of ZExitSavingWork.
bool ZExitSavesWork();
// The clean-up of an exit is running: a further exit request changes
// nothing.
bool ZExitInProgress();

// Ends the process at once without the clean-up (the terminal mode is still
// restored).
[[noreturn]] void ZTerminate(int status);

// The clean-up routine ZExit runs; installed by start-up.
using CleanUpRoutine = void (*)();
void SetCleanUpRoutine(CleanUpRoutine routine);

// Test support: forget that an exit is in progress.
void ResetExitState();
