#include "program/dispatch.h"

#include <cstddef>
#include <initializer_list>

#include "common/char_class.h"
#include "common/characters.h"
#include "execution/flow.h"
#include "execution/macro.h"
#include "files/file_commands.h"
#include "files/pages.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "search/search_commands.h"
#include "system/flags.h"
#include "system/os_commands.h"
#include "terminal/keyboard.h"
#include "terminal/output_commands.h"
#include "text/edit_commands.h"
#include "text/qregisters.h"
#include "text/undo.h"

namespace {

using Skip = SkipClass;

// A table being built: every row starts as no command, and each command's
// row is set once, its handler and its skip class together. Setting a row
// twice is not a constant expression, so it stops the build.
template <size_t kSize>
struct TableBuilder {
  std::array<CommandRow, kSize> rows;
  bool fold_letters;  // a lower-case letter's row is its upper-case letter's

  constexpr explicit TableBuilder(bool fold) : rows{}, fold_letters(fold) { rows.fill(kNoCommand); }

  constexpr void set(int c, CommandHandler handler, SkipClass skip) {
    if (IsCommand(rows[c])) throw "one command, one row";
    // The skip class alone marks a row as no command: comparing handler
    // addresses is not a constant expression under the sanitizers.
    if (skip == SkipClass::kIllegal) throw "a command has a skip class";
    rows[c] = {handler, skip};
    if (fold_letters && c >= 'A' && c <= 'Z') rows[c + 32] = rows[c];
  }
  constexpr void set(std::initializer_list<int> characters, CommandHandler handler, SkipClass skip) {
    for (int c : characters) set(c, handler, skip);
  }
};

// Indexed by the command character; rows 1 to 31 also serve the caret
// forms ^A to ^_. Lower-case letters run their upper-case letter's command.
// A character that is no command (ILL when run) is passed over like a plain
// one when skipped.
constexpr std::array<CommandRow, 256> MakeMainTable() {
  TableBuilder<256> t(true);
  // Characters that do nothing.
  t.set({0, 10, 13, 32}, CmdNoOp, Skip::kLeave);
  t.set('\'', CmdNoOp, Skip::kPlain);  // the end of a conditional, reached in execution
  t.set(Ctrl('F'), CmdNotImplemented, Skip::kPlain);
  t.set('^', CmdCaretPrefix, Skip::kCaret);
  t.set('E', CmdEPrefix, Skip::kE);
  t.set('F', CmdFPrefix, Skip::kF);
  t.set('?', CmdTrace, Skip::kPlain);
  // Numbers and expressions.
  t.set({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, CmdDigits, Skip::kPlain);
  t.set({'#', '&', '(', '*', '+', '-', '/'}, CmdOperator, Skip::kPlain);
  t.set(')', CmdCloseParen, Skip::kPlain);
  t.set(',', CmdComma, Skip::kPlain);
  t.set('=', CmdPrintNumber, Skip::kPlain);
  t.set('@', CmdAtSign, Skip::kSetsAtSign);
  t.set(':', CmdColon, Skip::kPlain);
  t.set(Ctrl('D'), CmdDecimalRadix, Skip::kPlain);
  t.set(Ctrl('O'), CmdOctalRadix, Skip::kPlain);
  t.set(Ctrl('R'), CmdRadix, Skip::kPlain);
  t.set(Ctrl('^'), CmdCharacterValue, Skip::kOneCharacter);
  t.set(Ctrl('_'), CmdComplement, Skip::kPlain);
  // Text-argument case control.
  t.set(Ctrl('V'), CmdLowerCase, Skip::kPlain);
  t.set(Ctrl('W'), CmdUpperCase, Skip::kPlain);
  // Flags kept by the search and file commands.
  t.set(Ctrl('X'), CmdSearchMode, Skip::kPlain);
  t.set(Ctrl('E'), CmdFormFeedFlag, Skip::kPlain);
  t.set(Ctrl('N'), CmdEndOfFileFlag, Skip::kPlain);
  // Terminal output and keyboard.
  t.set(Ctrl('A'), CmdTypeMessage, Skip::kTextToCtrlA);
  t.set(Ctrl('L'), CmdFormFeed, Skip::kPlain);
  t.set({kEscape, '$'}, CmdEscape, Skip::kPlain);
  t.set(Ctrl('T'), CmdTerminalCharacter, Skip::kPlain);
  // Buffer editing.
  t.set('I', CmdInsert, Skip::kText);
  t.set(Ctrl('I'), CmdTabInsert, Skip::kText);
  t.set('D', CmdDelete, Skip::kPlain);
  t.set('K', CmdKill, Skip::kPlain);
  t.set('C', CmdCharacter, Skip::kPlain);
  t.set('R', CmdReverse, Skip::kPlain);
  t.set('J', CmdJump, Skip::kPlain);
  t.set('L', CmdLine, Skip::kPlain);
  t.set('T', CmdType, Skip::kPlain);
  t.set('V', CmdView, Skip::kPlain);
  t.set('H', CmdWhole, Skip::kPlain);
  t.set('Z', CmdTextLength, Skip::kPlain);
  t.set('B', CmdBeginning, Skip::kPlain);
  t.set('.', CmdPointer, Skip::kPlain);
  t.set('\\', CmdNumberText, Skip::kPlain);
  t.set(Ctrl('Q'), CmdLineDistance, Skip::kPlain);
  // Q-registers.
  t.set(Ctrl('U'), CmdSetText, Skip::kRegisterAndText);
  t.set('%', CmdAddNumber, Skip::kRegisterName);
  t.set('Q', CmdRegisterValue, Skip::kRegisterName);
  t.set('U', CmdStoreNumber, Skip::kRegisterName);
  t.set('X', CmdCopyText, Skip::kRegisterName);
  t.set('G', CmdGetText, Skip::kRegisterName);
  t.set('[', CmdPush, Skip::kRegisterName);
  t.set(']', CmdPop, Skip::kRegisterName);
  t.set(Ctrl('Z'), CmdRegisterSpace, Skip::kPlain);
  // Flow control: conditionals, iterations, tags.
  t.set('"', CmdConditional, Skip::kCondition);
  t.set('|', CmdElse, Skip::kPlain);
  t.set('<', CmdIterationStart, Skip::kPlain);
  t.set('>', CmdIterationEnd, Skip::kPlain);
  t.set(';', CmdIterationExit, Skip::kPlain);
  t.set('O', CmdGoto, Skip::kText);
  t.set('!', CmdTag, Skip::kTextToBang);
  // Macros.
  t.set('M', CmdMacro, Skip::kRegisterName);
  // Search.
  t.set('S', CmdSearch, Skip::kText);
  t.set('N', CmdSearchPaging, Skip::kText);
  t.set('_', CmdSearchDiscard, Skip::kText);
  t.set(Ctrl('S'), CmdLastStringLength, Skip::kPlain);
  t.set(Ctrl('Y'), CmdLastStringBounds, Skip::kPlain);
  // Pages and files.
  t.set('A', CmdAppend, Skip::kPlain);
  t.set('P', CmdPage, Skip::kPlain);
  t.set('Y', CmdYank, Skip::kPlain);
  // Operating system.
  t.set(Ctrl('B'), CmdDate, Skip::kPlain);
  t.set(Ctrl('C'), CmdStop, Skip::kPlain);
  t.set(Ctrl('H'), CmdTime, Skip::kPlain);
  t.set('W', CmdScreen, Skip::kPlain);
  return t.rows;
}

// Indexed by the upper-cased character after E. (EE is no E command.)
constexpr std::array<CommandRow, 256> MakeETable() {
  TableBuilder<256> t(false);
  // Mode flags.
  t.set('D', CmdEditFlag, Skip::kPlain);
  t.set('H', CmdErrorFlag, Skip::kPlain);
  t.set('S', CmdSearchDisplayFlag, Skip::kPlain);
  t.set('T', CmdTerminalFlag, Skip::kPlain);
  t.set('U', CmdCaseFlagging, Skip::kPlain);
  t.set('V', CmdPromptDisplayFlag, Skip::kPlain);
  t.set('Z', CmdFileFlag, Skip::kPlain);
  t.set('L', CmdNotImplemented, Skip::kText);
  t.set('M', CmdNotImplemented, Skip::kPlain);
  // Pages and files.
  t.set('A', CmdSecondaryOutput, Skip::kPlain);
  t.set('B', CmdEditBackup, Skip::kText);
  t.set('C', CmdClose, Skip::kPlain);
  t.set('F', CmdFinishOutput, Skip::kPlain);
  t.set('K', CmdKillOutput, Skip::kPlain);
  t.set('P', CmdSecondaryInput, Skip::kPlain);
  t.set('Q', CmdReadRegister, Skip::kRegisterAndText);
  t.set('R', CmdReadFile, Skip::kText);
  t.set('W', CmdWriteFile, Skip::kText);
  t.set('X', CmdExit, Skip::kPlain);
  t.set('Y', CmdYankAlways, Skip::kPlain);
  t.set('%', CmdWriteRegister, Skip::kRegisterAndText);
  // Search.
  t.set('_', CmdSearchDiscardUnguarded, Skip::kText);
  // Operating system.
  t.set('G', CmdRunCommand, Skip::kText);
  t.set('I', CmdIndirectFile, Skip::kText);
  t.set('J', CmdSystemValue, Skip::kPlain);
  t.set('N', CmdWildcard, Skip::kText);
  t.set('O', CmdFixedValue, Skip::kPlain);
  return t.rows;
}

// Indexed by the upper-cased character after F.
constexpr std::array<CommandRow, 256> MakeFTable() {
  TableBuilder<256> t(false);
  // Flow control.
  t.set('\'', CmdFlowConditionalEnd, Skip::kPlain);
  t.set('|', CmdFlowElse, Skip::kPlain);
  t.set('<', CmdFlowIterationStart, Skip::kPlain);
  t.set('>', CmdFlowIterationEnd, Skip::kPlain);
  // Search.
  t.set('B', CmdBoundedSearch, Skip::kText);
  t.set('C', CmdBoundedReplace, Skip::kTwoTexts);
  t.set('D', CmdSearchDelete, Skip::kText);
  t.set('K', CmdSearchDeleteTo, Skip::kText);
  t.set('N', CmdReplacePaging, Skip::kTwoTexts);
  t.set('R', CmdReplaceLast, Skip::kText);
  t.set('S', CmdReplace, Skip::kTwoTexts);
  t.set('_', CmdReplaceDiscard, Skip::kTwoTexts);
  // Undo.
  t.set('U', CmdUndo, Skip::kPlain);
  return t.rows;
}

constexpr std::array<CommandRow, 256> kMainBuilt = MakeMainTable();

}  // namespace

constinit const std::array<CommandRow, 256> kMainCommands = kMainBuilt;
constinit const std::array<CommandRow, 256> kECommands = MakeETable();
constinit const std::array<CommandRow, 256> kFCommands = MakeFTable();

// The caret forms ^A to ^_ skip as their control characters do.
static_assert(kMainBuilt[Ctrl('A')].skip == SkipClass::kTextToCtrlA &&
              kMainBuilt[Ctrl('I')].skip == SkipClass::kText &&
              kMainBuilt[Ctrl('J')].skip == SkipClass::kLeave &&
              kMainBuilt[Ctrl('M')].skip == SkipClass::kLeave &&
              kMainBuilt[Ctrl('U')].skip == SkipClass::kRegisterAndText &&
              kMainBuilt[Ctrl('^')].skip == SkipClass::kOneCharacter &&
              kMainBuilt[kEscape].skip == SkipClass::kPlain);
static_assert(kMainBuilt['q'].skip == SkipClass::kRegisterName && kMainBuilt['e'].skip == SkipClass::kE &&
              !IsCommand(kMainBuilt[200]));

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
  const CommandRow& row = kECommands[c];
  // IEC names the character upper-cased ("Ee" names E), unlike IFC and
  // the skip, which name it as written.
  if (!IsCommand(row)) return ReportErrorWithCharacter(Err::IEC, c);
  return row.handler();
}

int CmdFPrefix() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t written = CurrentCharacter();
  const CommandRow& row = kFCommands[ToUpper(written)];
  if (!IsCommand(row)) return ReportErrorWithCharacter(Err::IFC, written);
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
