#include "interpreter/text_argument.h"

#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "system/flags.h"
#include "terminal/typeout.h"

int32_t g_text_argument_start = 0;

int AdvanceCommandPointer() {
  if (g_cmd.pointer >= g_cmd.end) return ReportUnterminated();
  ++g_cmd.pointer;
  if (g_flags.trace) EchoCharacter(CurrentCharacter());
  return kSuccess;
}

int FindTextArgument(uint8_t delimiter) {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  if (g_cmd.modifiers & kAtSign) {
    delimiter = CurrentCharacter();
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
  }
  g_text_argument_start = g_cmd.pointer;
  while (CurrentCharacter() != delimiter) {
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
  }
  return kSuccess;
}
