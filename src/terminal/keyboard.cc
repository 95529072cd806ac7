#include "terminal/keyboard.h"

#include "interpreter/command_state.h"
#include "interpreter/expression.h"
#include "platform/console.h"
#include "system/flags.h"
#include "terminal/typeout.h"

int CmdTerminalCharacter() {
  if (ExpressionEmpty() || TopIsOperator()) {
    const int key = ZReadKey((g_flags.et & kEtNoWait) != 0);
    if (g_interrupt_flag) return kFailure;  // reported as XAB by the loop
    if (!(g_flags.et & kEtNoEcho) && key != -1) EchoCharacter(static_cast<uint8_t>(key));
    return PushOperand(key);
  }
  if (TakeNumber() != kSuccess) return kFailure;
  const uint8_t byte = static_cast<uint8_t>(g_expr.taken & 0xFF);
  if ((g_cmd.modifiers & kColon) || (g_flags.et & kEtImageMode)) {
    ZDisplayCharacter(byte);
  } else {
    EchoCharacter(byte);
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}
