#include "interpreter/text_argument.h"

#include <cstring>

#include "common/char_class.h"
#include "common/characters.h"
#include "interpreter/command_state.h"
#include "interpreter/command_table.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/typeout.h"

int AdvanceCommandPointer() {
  // end is the offset of the last character itself, so at end there is no next one and the pointer
  // stays put.
  if (g_cmd.pointer >= g_cmd.end) return ReportUnterminated();
  ++g_cmd.pointer;
  if (g_flags.trace) EchoCharacter(CurrentCharacter());
  return kSuccess;
}

int SkipEmptyDelimitedArgument() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t delimiter = CurrentCharacter();
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  if (CurrentCharacter() != delimiter) return ReportError(Err::IIA);
  return kSuccess;
}

int FindTextArgument(uint8_t delimiter, TextArgument* found) {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  if (g_cmd.modifiers & kAtSign) {
    delimiter = CurrentCharacter();
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
  }
  const int32_t start = g_cmd.pointer;
  if (!g_flags.trace) {
    // Nothing is echoed: the delimiter is looked for at once.
    const uint8_t* here = g_cmd.text + g_cmd.pointer;
    const auto* end = static_cast<const uint8_t*>(
        std::memchr(here, delimiter, static_cast<size_t>(g_cmd.end - g_cmd.pointer) + 1));
    if (end == nullptr) {
      g_cmd.pointer = g_cmd.end;
      return ReportUnterminated();
    }
    g_cmd.pointer += static_cast<int32_t>(end - here);
  } else {
    while (CurrentCharacter() != delimiter) {
      if (AdvanceCommandPointer() != kSuccess) return kFailure;
    }
  }
  *found = TextArgument{start, g_cmd.pointer};
  return kSuccess;
}

namespace {

// The conditions a double quote may test.
bool IsConditionLetter(uint8_t c) {
  for (uint8_t k : {'<', '=', '>', 'A', 'C', 'D', 'E', 'F', 'G', 'L', 'N', 'R', 'S', 'T', 'U', 'V', 'W'}) {
    if (c == k) return true;
  }
  return false;
}

int SkipRegisterName() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  if (CurrentCharacter() == '.') return AdvanceCommandPointer();
  return kSuccess;
}

int SkipText(uint8_t delimiter) {
  TextArgument passed;
  if (FindTextArgument(delimiter, &passed) != kSuccess) return kFailure;
  g_cmd.modifiers = 0;
  return kSuccess;
}

int Skip(SkipClass k);

// Passes over the command after an E or F prefix by its row in table; a
// character that names no command there is an error, reported as written
// (running E names it upper-cased).
int SkipPrefixed(const std::array<CommandRow, 256>& table, Err error) {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t written = CurrentCharacter();
  const CommandRow& row = table[ToUpper(written)];
  if (!IsCommand(row)) return ReportErrorWithCharacter(error, written);
  return Skip(row.skip);
}

int Skip(SkipClass k) {
  switch (k) {
    case SkipClass::kLeave: return kSuccess;
    case SkipClass::kPlain:
    case SkipClass::kIllegal:  // only running a character that is no command is an error
      g_cmd.modifiers = 0;
      return kSuccess;
    case SkipClass::kSetsAtSign: g_cmd.modifiers |= kAtSign; return kSuccess;
    case SkipClass::kText: return SkipText(kEscape);
    case SkipClass::kTextToCtrlA: return SkipText(Ctrl('A'));
    case SkipClass::kTextToBang: return SkipText('!');
    case SkipClass::kTwoTexts: {
      TextArgument first;
      if (FindTextArgument(kEscape, &first) != kSuccess) return kFailure;
      // In the at-sign form the first text's closing delimiter opens the
      // second.
      if (g_cmd.modifiers & kAtSign) --g_cmd.pointer;
      return SkipText(kEscape);
    }
    case SkipClass::kOneCharacter: return AdvanceCommandPointer();
    case SkipClass::kRegisterName: return SkipRegisterName();
    case SkipClass::kRegisterAndText:
      if (SkipRegisterName() != kSuccess) return kFailure;
      return SkipText(kEscape);
    case SkipClass::kCondition: {
      if (AdvanceCommandPointer() != kSuccess) return kFailure;
      if (!IsConditionLetter(ToUpper(CurrentCharacter()))) return ReportError(Err::IQC);
      g_cmd.modifiers = 0;
      return kSuccess;
    }
    case SkipClass::kCaret: {
      if (AdvanceCommandPointer() != kSuccess) return kFailure;
      const uint8_t written = CurrentCharacter();
      const uint8_t c = ToUpper(written);
      if (c < 'A' || c > '_') return ReportErrorWithCharacter(Err::IUC, written);
      return Skip(kMainCommands[c - '@'].skip);
    }
    case SkipClass::kE: return SkipPrefixed(kECommands, Err::IEC);
    case SkipClass::kF: return SkipPrefixed(kFCommands, Err::IFC);
  }
  return kSuccess;
}

}  // namespace

int SkipCommand() {
  // Trace is put back on failure too. While it is 0, FindTextArgument takes its direct search.
  const int16_t trace = g_flags.trace;
  g_flags.trace = 0;
  const int status = Skip(kMainCommands[CurrentCharacter()].skip);
  g_flags.trace = trace;
  return status;
}
