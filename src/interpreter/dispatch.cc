#include "interpreter/dispatch.h"

#include "interpreter/char_class.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/flow.h"
#include "interpreter/text_argument.h"
#include "system/flags.h"
#include "terminal/keyboard.h"
#include "terminal/typeout.h"

namespace {

constexpr int Ctrl(char letter) { return letter - '@'; }

constexpr std::array<CommandRow, 256> MakeMainTable() {
  std::array<CommandRow, 256> t{};
  for (auto& row : t) row = {CmdIllegal};
  // Characters that do nothing.
  for (int c : {0, 10, 13, 32}) t[c] = {CmdNoOp};
  t['\''] = {CmdNoOp};  // the end of a conditional, reached in execution
  t[Ctrl('F')] = {CmdNotImplemented};
  t['^'] = {CmdCaretPrefix};
  t['E'] = {CmdEPrefix};
  t['F'] = {CmdFPrefix};
  t['?'] = {CmdTrace};
  // Numbers and expressions.
  for (int c = '0'; c <= '9'; ++c) t[c] = {CmdDigits};
  for (int c : {'#', '&', '(', '*', '+', '-', '/'}) t[c] = {CmdOperator};
  t[')'] = {CmdCloseParen};
  t[','] = {CmdComma};
  t['='] = {CmdPrintNumber};
  t['@'] = {CmdAtSign};
  t[':'] = {CmdColon};
  t[Ctrl('D')] = {CmdDecimalRadix};
  t[Ctrl('O')] = {CmdOctalRadix};
  t[Ctrl('R')] = {CmdRadix};
  t[Ctrl('^')] = {CmdCharacterValue};
  t[Ctrl('_')] = {CmdComplement};
  // Text-argument case control.
  t[Ctrl('V')] = {CmdLowerCase};
  t[Ctrl('W')] = {CmdUpperCase};
  // Flags kept by the search and file commands.
  t[Ctrl('X')] = {CmdSearchMode};
  t[Ctrl('E')] = {CmdFormFeedFlag};
  t[Ctrl('N')] = {CmdEndOfFileFlag};
  // Terminal output and keyboard.
  t[Ctrl('A')] = {CmdTypeMessage};
  t[Ctrl('L')] = {CmdFormFeed};
  t[27] = {CmdEscape};
  t['$'] = {CmdEscape};
  t[Ctrl('T')] = {CmdTerminalCharacter};
  // Buffer editing.
  // Q-registers.
  // Flow control: conditionals, iterations, tags.
  t['"'] = {CmdConditional};
  t['|'] = {CmdElse};
  t['<'] = {CmdIterationStart};
  t['>'] = {CmdIterationEnd};
  t[';'] = {CmdIterationExit};
  t['O'] = {CmdGoto};
  t['!'] = {CmdTag};
  // Macros.
  // Search.
  // Pages and files.
  // Operating system.
  // Lower-case letters run the handler of their upper-case letter.
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32];
  return t;
}

constexpr std::array<CommandRow, 26> MakeETable() {
  std::array<CommandRow, 26> t{};
  for (auto& row : t) row = {CmdIllegal};
  auto set = [&t](char letter, CommandHandler h) { t[letter - 'A'] = {h}; };
  set('D', CmdEditFlag);
  set('H', CmdErrorFlag);
  set('L', CmdNotImplemented);
  set('M', CmdNotImplemented);
  set('S', CmdSearchDisplayFlag);
  set('T', CmdTerminalFlag);
  set('U', CmdCaseFlagging);
  set('V', CmdPromptDisplayFlag);
  set('Z', CmdFileFlag);
  // Pages and files.
  // Operating system.
  return t;
}

constexpr std::array<CommandRow, 256> MakeFTable() {
  std::array<CommandRow, 256> t{};
  for (auto& row : t) row = {nullptr};
  // Flow control.
  t['\''] = {CmdFlowConditionalEnd};
  t['|'] = {CmdFlowElse};
  t['<'] = {CmdFlowIterationStart};
  t['>'] = {CmdFlowIterationEnd};
  // Search.
  return t;
}

}  // namespace

constinit const std::array<CommandRow, 256> kMainCommands = MakeMainTable();
constinit const std::array<CommandRow, 26> kECommands = MakeETable();
constinit const std::array<CommandRow, 256> kFCommands = MakeFTable();

int CmdCaretPrefix() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t written = CurrentCharacter();
  const uint8_t c = ToUpper(written);
  if (c >= 'A' && c <= '_') return kMainCommands[c - 64].handler();
  return ReportErrorWithCharacter(Err::IUC, written);
}

int CmdEPrefix() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t c = ToUpper(CurrentCharacter());
  if (c == '%' || c == '_' || c == 'E' || !IsUpper(c)) {
    // E% and E_ belong to the file and search commands.
    return ReportErrorWithCharacter(Err::IEC, c);
  }
  return kECommands[c - 'A'].handler();
}

int CmdFPrefix() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t written = CurrentCharacter();
  const CommandRow& row = kFCommands[ToUpper(written)];
  if (row.handler == nullptr) return ReportErrorWithCharacter(Err::IFC, written);
  return row.handler();
}

int CmdIllegal() { return ReportErrorWithCharacter(Err::ILL, CurrentCharacter()); }

int CmdNotImplemented() { return ReportError(Err::NYI); }

int CmdNoOp() { return kSuccess; }

int CmdTrace() {
  g_flags.trace = g_flags.trace ? 0 : 1;
  ConsumeArguments();
  return kSuccess;
}
