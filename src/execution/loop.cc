#include "execution/loop.h"

#include "interpreter/command_state.h"
#include "interpreter/command_table.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "text/undo.h"

int RunCommandString() {
  while (g_cmd.pointer <= g_cmd.end) {
    if (g_flags.trace) EchoCharacter(CurrentCharacter());
    const int status = kMainCommands[CurrentCharacter()].handler();
    ZPollKeyboard();
    if (g_interrupt_flag) {
      // A signal that asks for the exit records the request before it
      // raises the flag: one that came just after the poll above ends the
      // program here, not the string with XAB.
      ZPollKeyboard();
      g_interrupt_flag = 0;
      return ReportError(Err::XAB);
    }
    if (status != kSuccess) {
      if (g_flags.et & kEtExitOnError) ZExit(1);
      return kFailure;
    }
    ++g_cmd.pointer;
  }
  if (g_cmd.loop_top != g_cmd.loop_base) return ReportUnterminated();
  return kSuccess;
}

void InstallCommandString(const uint8_t* text, int32_t start, int32_t end) {
  g_cmd = CommandState{};
  g_cmd.text = text;
  g_cmd.start = start;
  g_cmd.end = end;
  g_cmd.pointer = start;
  BeginUndoString();
}
