#include "platform/exit.h"

#include <cstdlib>

#include "platform/console.h"

namespace {
CleanUpRoutine g_clean_up = nullptr;  // installed by start-up
bool g_exiting = false;               // the clean-up is running
bool g_failure_noted = false;         // an error has been reported since the start
bool g_save_work = false;             // the exit is a hangup's: the clean-up saves the work
}  // namespace

void SetCleanUpRoutine(CleanUpRoutine routine) { g_clean_up = routine; }

void ZExit(int status) {
  if (!g_exiting) {
    g_exiting = true;
    if (g_clean_up != nullptr) g_clean_up();
  }
  ZFlushOutput();  // after the clean-up, whose messages it carries
  g_console.end_process(status);
  std::abort();  // end_process never returns
}

void ZExitSavingWork(int status) {
  if (!g_exiting) g_save_work = true;
  ZExit(status);
}

bool ZExitSavesWork() { return g_save_work; }

bool ZExitInProgress() { return g_exiting; }

void ZTerminate(int status) {
  g_exiting = true;
  ZFlushOutput();
  g_console.end_process(status);
  std::abort();  // end_process never returns
}

void ZNoteFailure() { g_failure_noted = true; }

int ZEndOfInputStatus() { return g_failure_noted ? 1 : 0; }

void ResetExitState() {
  g_exiting = false;
  g_failure_noted = false;
  g_save_work = false;
}
