#include "interpreter/dispatch.h"

#include "files/file_commands.h"
#include "files/pages.h"
#include "interpreter/char_class.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/flow.h"
#include "interpreter/macro.h"
#include "interpreter/text_argument.h"
#include "search/search_commands.h"
#include "system/flags.h"
#include "system/os_commands.h"
#include "terminal/keyboard.h"
#include "terminal/typeout.h"
#include "text/edit_commands.h"
#include "text/qregisters.h"
#include "text/undo.h"

namespace {

constexpr int Ctrl(char letter) { return letter - '@'; }

// How each command is passed over when skipped, set after every handler
// row so that filling in a row never loses its class. Rows 1 to 31 also
// serve the caret forms ^A to ^_. Every character not named is plain: the
// digits, the operators, the other letters, ESC and the codes from 128 up.
constexpr void SetMainSkipClasses(std::array<CommandRow, 256>& t) {
  auto set = [&t](int c, SkipClass k) {
    t[c].skip = k;
    if (c >= 'A' && c <= 'Z') t[c + 32].skip = k;
  };
  for (int c : {0, 10, 13, 32}) set(c, SkipClass::kLeave);
  set('@', SkipClass::kAtSign);
  for (int c : {Ctrl('I'), int{'I'}, int{'N'}, int{'O'}, int{'S'}, int{'_'}}) set(c, SkipClass::kText);
  set(Ctrl('A'), SkipClass::kTextToCtrlA);
  set('!', SkipClass::kTextToBang);
  set(Ctrl('^'), SkipClass::kOneCharacter);
  for (int c : {'%', 'G', 'M', 'Q', 'U', 'X', '[', ']'}) set(c, SkipClass::kRegisterName);
  set(Ctrl('U'), SkipClass::kRegisterAndText);
  set('"', SkipClass::kCondition);
  set('^', SkipClass::kCaret);
  set('E', SkipClass::kE);
  set('F', SkipClass::kF);
}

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
  t['I'] = {CmdInsert};
  t[Ctrl('I')] = {CmdTabInsert};
  t['D'] = {CmdDelete};
  t['K'] = {CmdKill};
  t['C'] = {CmdCharacter};
  t['R'] = {CmdReverse};
  t['J'] = {CmdJump};
  t['L'] = {CmdLine};
  t['T'] = {CmdType};
  t['V'] = {CmdView};
  t['H'] = {CmdWhole};
  t['Z'] = {CmdTextLength};
  t['B'] = {CmdBeginning};
  t['.'] = {CmdPointer};
  t['\\'] = {CmdNumberText};
  t[Ctrl('Q')] = {CmdLineDistance};
  // Q-registers.
  t[Ctrl('U')] = {CmdSetText};
  t['%'] = {CmdAddNumber};
  t['Q'] = {CmdRegisterValue};
  t['U'] = {CmdStoreNumber};
  t['X'] = {CmdCopyText};
  t['G'] = {CmdGetText};
  t['['] = {CmdPush};
  t[']'] = {CmdPop};
  t[Ctrl('Z')] = {CmdRegisterSpace};
  // Flow control: conditionals, iterations, tags.
  t['"'] = {CmdConditional};
  t['|'] = {CmdElse};
  t['<'] = {CmdIterationStart};
  t['>'] = {CmdIterationEnd};
  t[';'] = {CmdIterationExit};
  t['O'] = {CmdGoto};
  t['!'] = {CmdTag};
  // Macros.
  t['M'] = {CmdMacro};
  // Search.
  t['S'] = {CmdSearch};
  t['N'] = {CmdSearchPaging};
  t['_'] = {CmdSearchDiscard};
  t[Ctrl('S')] = {CmdLastStringLength};
  t[Ctrl('Y')] = {CmdLastStringBounds};
  // Pages and files.
  t['A'] = {CmdAppend};
  t['P'] = {CmdPage};
  t['Y'] = {CmdYank};
  // Operating system.
  t[Ctrl('B')] = {CmdDate};
  t[Ctrl('C')] = {CmdStop};
  t[Ctrl('H')] = {CmdTime};
  t['W'] = {CmdScreen};
  // Lower-case letters run the handler of their upper-case letter.
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32];
  SetMainSkipClasses(t);
  return t;
}

// E commands with a file name or a register and a file name after them;
// every other E letter is plain. (EE is not an E command.)
constexpr void SetESkipClasses(std::array<CommandRow, 26>& t) {
  for (char c : {'B', 'G', 'I', 'L', 'N', 'R', 'W'}) t[c - 'A'].skip = SkipClass::kText;
  t['Q' - 'A'].skip = SkipClass::kRegisterAndText;
  t['E' - 'A'].skip = SkipClass::kIllegal;
}

// Indexed by the upper-cased character after F; anything not listed is IFC.
constexpr void SetFSkipClasses(std::array<CommandRow, 256>& t) {
  for (auto& row : t) row.skip = SkipClass::kIllegal;
  for (int c : {'\'', '<', '>', '|', 'U'}) t[c].skip = SkipClass::kPlain;
  for (int c : {'B', 'D', 'K', 'R'}) t[c].skip = SkipClass::kText;
  for (int c : {'C', 'N', 'S', '_'}) t[c].skip = SkipClass::kTwoTexts;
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
  // Pages and files (E% is reached from CmdEPrefix).
  set('A', CmdSecondaryOutput);
  set('B', CmdEditBackup);
  set('C', CmdClose);
  set('F', CmdFinishOutput);
  set('K', CmdKillOutput);
  set('P', CmdSecondaryInput);
  set('Q', CmdReadRegister);
  set('R', CmdReadFile);
  set('W', CmdWriteFile);
  set('X', CmdExit);
  set('Y', CmdYankAlways);
  // Operating system.
  set('G', CmdRunCommand);
  set('I', CmdIndirectFile);
  set('J', CmdSystemValue);
  set('N', CmdWildcard);
  set('O', CmdFixedValue);
  SetESkipClasses(t);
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
  t['B'] = {CmdBoundedSearch};
  t['C'] = {CmdBoundedReplace};
  t['D'] = {CmdSearchDelete};
  t['K'] = {CmdSearchDeleteTo};
  t['N'] = {CmdReplacePaging};
  t['R'] = {CmdReplaceLast};
  t['S'] = {CmdReplace};
  t['_'] = {CmdReplaceDiscard};
  // Undo.
  t['U'] = {CmdUndo};
  SetFSkipClasses(t);
  return t;
}

constexpr std::array<CommandRow, 256> kMainBuilt = MakeMainTable();

}  // namespace

constinit const std::array<CommandRow, 256> kMainCommands = kMainBuilt;
constinit const std::array<CommandRow, 26> kECommands = MakeETable();
constinit const std::array<CommandRow, 256> kFCommands = MakeFTable();

// The caret forms ^A to ^_ skip as their control characters do.
static_assert(kMainBuilt[Ctrl('A')].skip == SkipClass::kTextToCtrlA &&
              kMainBuilt[Ctrl('I')].skip == SkipClass::kText &&
              kMainBuilt[Ctrl('J')].skip == SkipClass::kLeave &&
              kMainBuilt[Ctrl('M')].skip == SkipClass::kLeave &&
              kMainBuilt[Ctrl('U')].skip == SkipClass::kRegisterAndText &&
              kMainBuilt[Ctrl('^')].skip == SkipClass::kOneCharacter &&
              kMainBuilt[27].skip == SkipClass::kPlain);
static_assert(kMainBuilt['q'].skip == SkipClass::kRegisterName &&
              kMainBuilt['e'].skip == SkipClass::kE && kMainBuilt[200].skip == SkipClass::kPlain);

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
  if (c == '%') return CmdWriteRegister();
  if (c == '_') return CmdSearchDiscardUnguarded();
  if (c == 'E' || !IsUpper(c)) return ReportErrorWithCharacter(Err::IEC, c);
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
