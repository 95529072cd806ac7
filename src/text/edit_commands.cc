#include "text/edit_commands.h"

#include <algorithm>
#include <cstdint>

#include "common/char_class.h"
#include "common/characters.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "text/display_lines.h"
#include "text/edit_buffer.h"
#include "text/last_string.h"

namespace {

// Takes the command's count into *n: fallback when no argument is given,
// with a lone minus standing for -1 where the command allows it.
int TakeCount(int32_t fallback, bool lone_minus, int32_t* n) {
  if (lone_minus) ApplyLoneMinus();
  if (ExpressionEmpty()) {
    *n = fallback;
    return kSuccess;
  }
  if (TakeNumber() != kSuccess) return kFailure;
  *n = g_expr.taken;
  return kSuccess;
}

// Types from the pointer to the position LineOffset(n) reaches.
void TypeLines(int64_t n) {
  const int32_t lines = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
  const int32_t pointer = BufferPointer();
  const int32_t k = LineOffset(lines);
  if (k > 0) {
    TypeTextBetween(pointer, pointer + k);
  } else {
    TypeTextBetween(pointer + k, pointer);
  }
}

// The m,n forms of K and D: delete m..n-1 and leave the pointer at the
// smaller end; an empty pair does nothing, even beyond Z.
int KillRange(int32_t n) {
  const int32_t m = g_expr.m_argument;
  if (n != m) {
    const char* name = ToUpper(CurrentCharacter()) == 'D' ? "m,nD" : "m,nK";
    TextRange range;
    if (ResolveRange(name, m, n, range) != kSuccess) return kFailure;
    DeleteRange(range.from, range.to);
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

int DigitValue(uint8_t c) {
  if (c <= '9') return c - '0';
  if (c <= 'Z') return c - 55;
  return c - 87;
}

}  // namespace

int MovePointer(int64_t k) {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers = static_cast<uint8_t>(g_cmd.modifiers & ~kColon);
  const int64_t target = BufferPointer() + k;
  const bool ok = target >= 0 && target <= TextLength();
  if (ok) MovePointerBy(static_cast<int32_t>(k));
  if (colon) return PushOperand(ok ? -1 : 0);
  if (!ok) return ReportErrorWithCharacter(Err::POP, CurrentCharacter());
  ConsumeArguments();
  return kSuccess;
}

int ResolveRange(std::string_view name, int32_t m, int32_t n, TextRange& range) {
  if (m < 0) return ReportError(Err::NCA);
  if (n < 0) return ReportErrorWithString(Err::POP, name);
  if (m > n) {
    const int32_t t = m;
    m = n;
    n = t;
  }
  // m >= Z refuses an empty range at Z as well; callers that accept m = n
  // do not ask.
  if (n > TextLength() || m >= TextLength()) return ReportErrorWithString(Err::POP, name);
  range = {m, n};
  return kSuccess;
}

int CmdInsert() {
  if (ExpressionEmpty()) {
    TextArgument text;
    if (FindTextArgument(kEscape, &text) != kSuccess) return kFailure;
    if (InsertText(g_cmd.text + text.start, text.Length()) != kSuccess) return kFailure;
    g_cmd.modifiers = 0;
    return kSuccess;
  }
  if (TakeNumber() != kSuccess) return kFailure;
  const uint8_t character = static_cast<uint8_t>(g_expr.taken & 0xFF);
  if (g_cmd.modifiers & kAtSign) {
    if (SkipEmptyDelimitedArgument() != kSuccess) return kFailure;
  } else {
    // nI must be followed by the ESC, which then runs as the next command.
    if (g_cmd.pointer >= g_cmd.end) return ReportUnterminated();
    if (g_cmd.text[g_cmd.pointer + 1] != kEscape) return ReportError(Err::IIA);
  }
  if (InsertText(&character, 1) != kSuccess) return kFailure;
  g_cmd.modifiers = 0;
  return kSuccess;
}

// The at-sign form is refused: it would insert its delimiter where the
// TAB belongs.
int CmdTabInsert() {
  if (g_cmd.modifiers & kAtSign) return ReportErrorWithCharacter(Err::ILL, kTab);
  TextArgument text;
  if (FindTextArgument(kEscape, &text) != kSuccess) return kFailure;
  const int32_t length = text.Length();
  // The command may have been written as caret and I, so the TAB is
  // inserted as itself rather than copied from the command string.
  if (MakeInsertRoom(static_cast<int64_t>(length) + 1) != kSuccess) return kFailure;
  if (InsertText(&kTab, 1) != kSuccess) return kFailure;
  if (InsertText(g_cmd.text + text.start, length) != kSuccess) return kFailure;
  SetLastString(length + 1);
  ConsumeArguments();
  return kSuccess;
}

int CmdDelete() {
  int32_t n;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  if (g_cmd.modifiers & kPairPresent) return KillRange(n);
  const int64_t target = static_cast<int64_t>(BufferPointer()) + n;
  const bool possible = n <= 0 ? target >= 0 : target <= TextLength();
  if (possible) DeleteAtPointer(n);
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers = 0;
  if (colon) return PushOperand(possible ? -1 : 0);
  if (!possible) return ReportError(Err::DTB);
  return kSuccess;
}

int CmdKill() {
  int32_t n;
  const bool pair = (g_cmd.modifiers & kPairPresent) != 0;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  if (pair) return KillRange(n);
  DeleteAtPointer(LineOffset(n));
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdCharacter() {
  int32_t n;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  return MovePointer(n);
}

int CmdReverse() {
  int32_t n;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  return MovePointer(-static_cast<int64_t>(n));
}

int CmdJump() {
  int32_t n;
  if (TakeCount(0, false, &n) != kSuccess) return kFailure;
  return MovePointer(static_cast<int64_t>(n) - BufferPointer());
}

int CmdLine() {
  int32_t n;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  MovePointerBy(LineOffset(n));
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdType() {
  int32_t n;
  const bool pair = (g_cmd.modifiers & kPairPresent) != 0;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  if (pair) {
    if (n != g_expr.m_argument) {
      TextRange range;
      if (ResolveRange("m,nT", g_expr.m_argument, n, range) != kSuccess) return kFailure;
      TypeTextBetween(range.from, range.to);
    }
  } else {
    TypeLines(n);
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdView() {
  int32_t n;
  const bool pair = (g_cmd.modifiers & kPairPresent) != 0;
  if (TakeCount(1, true, &n) != kSuccess) return kFailure;
  const int32_t a = pair ? g_expr.m_argument : n;
  TypeLines(1 - static_cast<int64_t>(a));
  TypeLines(n);
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdWhole() {
  g_expr.m_argument = 0;
  g_cmd.modifiers |= kPairPresent;
  return PushOperand(TextLength());
}

int CmdTextLength() { return PushOperand(TextLength()); }

int CmdBeginning() { return PushOperand(0); }

int CmdPointer() { return PushOperand(BufferPointer()); }

int CmdNumberText() {
  if (!ExpressionEmpty() && !TopIsOperator()) {
    if (TakeNumber() != kSuccess) return kFailure;
    FormatNumber(g_expr.taken, g_flags.radix);
    if (InsertText(g_number_area.digits, g_number_area.length) != kSuccess) return kFailure;
    ConsumeArguments();
    return kSuccess;
  }
  // Read the number after the pointer and move past it.
  const int32_t z = TextLength();
  int32_t p = BufferPointer();
  bool negative = false;
  uint32_t value = 0;
  if (p < z && (CharacterAt(p) == '-' || CharacterAt(p) == '+')) {
    negative = CharacterAt(p) == '-';
    ++p;
  }
  const uint32_t radix = static_cast<uint32_t>(g_flags.radix);
  for (; p < z && IsRadixDigit(CharacterAt(p)); ++p) {
    value = value * radix + static_cast<uint32_t>(DigitValue(CharacterAt(p)));
  }
  if (negative) value = 0u - value;
  const int32_t stepped = p - BufferPointer();
  MovePointerBy(stepped);
  SetLastString(stepped);
  g_cmd.modifiers = 0;
  return PushOperand(static_cast<int32_t>(value));
}

// n^Q: the distance nL would move the pointer; 0 without an argument. A
// lone minus is no count here but an operator without its operand (IFE).
int CmdLineDistance() {
  g_cmd.modifiers = 0;
  if (ExpressionEmpty()) return PushOperand(0);
  if (TakeNumber() != kSuccess) return kFailure;
  return PushOperand(LineOffset(g_expr.taken));
}
