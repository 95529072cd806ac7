#include "execution/macro.h"

#include "execution/loop.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/text_argument.h"
#include "text/qregisters.h"

MacroStack g_macro_stack;

namespace {

// Gives the level back what it took: local names resolve as before, its
// own set is freed with every text in it, its hold on a text ends.
void ReleaseLevel(MacroLevel& level) {
  if (level.locals != nullptr) {
    g_registers.locals = level.outer_locals;
    FreeLocalSet(level.locals);
  }
  ReleaseRegisterText(level.held);
  level.locals = nullptr;
  level.outer_locals = nullptr;
  level.held = nullptr;
}

}  // namespace

int PushMacroLevel(std::span<const uint8_t> text) {
  if (g_cmd.macro_level >= kMacroDepth - 1) return ReportError(Err::PDO);
  const int level_index = g_cmd.macro_level + 1;
  bool has_argument = false;
  int32_t argument = 0;
  if (!ExpressionEmpty() && !TopIsOperator()) {
    if (TakeNumber() != kSuccess) return kFailure;
    argument = g_expr.taken;
    has_argument = true;
  }
  MacroLevel& level = g_macro_stack.levels[level_index];
  level = MacroLevel{g_cmd, nullptr, nullptr, nullptr};

  g_cmd.macro_level = static_cast<int16_t>(level_index);
  g_cmd.text = text.data();
  g_cmd.start = 0;
  g_cmd.end = static_cast<int32_t>(text.size()) - 1;
  g_cmd.pointer = 0;
  // The level sees no expression and no iteration of its caller's.
  g_cmd.expr_base = g_cmd.expr_top;
  g_cmd.loop_base = g_cmd.loop_top;
  if (has_argument) return PushOperand(argument);
  return kSuccess;
}

namespace {
// Puts the caller's state back and lets the level go; the modifier flags
// the level left stay for the caller's next command.
void RestoreCaller() {
  const int level_index = g_cmd.macro_level;
  MacroLevel& level = g_macro_stack.levels[level_index];
  const uint8_t modifiers = g_cmd.modifiers;
  g_cmd = level.caller;
  g_cmd.modifiers = modifiers;
  g_cmd.macro_level = static_cast<int16_t>(level_index - 1);
  // Only now, with the caller's string installed again, may the running
  // text go.
  ReleaseLevel(level);
}
}  // namespace

int PopMacroLevel() {
  bool has_value = false;
  bool ill_formed = false;
  int32_t value = 0;
  if (!ExpressionEmpty()) {
    if (TakeNumber() == kSuccess) {
      value = g_expr.taken;
      has_value = true;
    } else {
      ill_formed = true;  // IFE reported already
    }
  }
  RestoreCaller();
  if (ill_formed) return kFailure;
  if (has_value) return PushOperand(value);
  return kSuccess;
}

void AbandonMacroLevel() { RestoreCaller(); }

void ResetMacroStack() {
  for (int i = kMacroDepth - 1; i >= 0; --i) ReleaseLevel(g_macro_stack.levels[i]);
  g_macro_stack = MacroStack{};
}

// Mq runs the text of register q one level deeper with a local set of its
// own; :Mq and M.q share the caller's local registers. A register that
// never held text runs nothing, and its arguments stay for the next command.
int CmdMacro() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const bool local_name = CurrentCharacter() == '.';
  if (FindRegister() != kSuccess) return kFailure;
  QRegister& reg = *g_registers.current;
  if (reg.text == nullptr) return kSuccess;

  if (PushMacroLevel({RegisterBytes(reg), static_cast<size_t>(reg.length)}) != kSuccess) {
    return kFailure;
  }
  MacroLevel& level = g_macro_stack.levels[g_cmd.macro_level];
  // Whatever the macro does to its own register (^U, X, ], EQ), the text
  // it runs stays as it was: the register writes into a copy from now on.
  level.held = HoldRegisterText(reg.text);
  if ((g_cmd.modifiers & kColon) || local_name) {
    g_cmd.modifiers &= static_cast<uint8_t>(~kColon);
  } else {
    LocalRegisterSet* set = NewLocalSet();
    if (set == nullptr) {
      AbandonMacroLevel();
      return kFailure;
    }
    level.locals = set;
    level.outer_locals = g_registers.locals;
    g_registers.locals = set->registers;
  }
  if (RunCommandString() != kSuccess) {
    AbandonMacroLevel();  // the failure was reported where it happened
    return kFailure;
  }
  return PopMacroLevel();
}
