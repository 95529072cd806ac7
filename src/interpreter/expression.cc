#include "interpreter/expression.h"

#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "platform/console.h"

ExpressionStack g_expr;

namespace {

ExpressionEntry& Entry(int index) { return g_expr.entries[index]; }

bool IsOperand(const ExpressionEntry& e) { return e.kind == EntryKind::kOperand; }

bool IsOperator(const ExpressionEntry& e, int32_t code) {
  return e.kind == EntryKind::kOperator && e.value == code;
}

// 32-bit arithmetic with wrap-around. Division by zero yields 0, so that an
// expression such as 5/0 never stops the editor.
int32_t Apply(int32_t left, int32_t op, int32_t right) {
  // Unsigned arithmetic makes overflow wrap; signed overflow would be undefined.
  const uint32_t l = static_cast<uint32_t>(left);
  const uint32_t r = static_cast<uint32_t>(right);
  switch (op) {
    case '+': return static_cast<int32_t>(l + r);
    case '-': return static_cast<int32_t>(l - r);
    case '*': return static_cast<int32_t>(l * r);
    case '/':
      if (right == 0) return 0;
      // The true quotient, 2147483648, does not fit in 32 bits, so the division itself must be
      // avoided.
      if (left == INT32_MIN && right == -1) return INT32_MIN;
      return left / right;
    case '&': return static_cast<int32_t>(l & r);
    case '#': return static_cast<int32_t>(l | r);
    default: return left;
  }
}

int DigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 87;
  if (c >= 'A' && c <= 'Z') return c - 55;
  // Larger than any radix CmdRadix accepts, so other characters fail the digit test.
  return 99;
}

}  // namespace

int ReduceExpression() {
  for (;;) {
    const int d = g_cmd.expr_top - g_cmd.expr_base;
    if (d < 0) return kSuccess;
    const int top = g_cmd.expr_top;
    if (d >= 3) {
      ExpressionEntry& e0 = Entry(top);
      ExpressionEntry& e1 = Entry(top - 1);
      ExpressionEntry& e2 = Entry(top - 2);
      if (IsOperand(e0) && !IsOperand(e1) && e1.value != '(' && e1.value != ')' &&
          e1.value != kComplementOperator && IsOperand(e2)) {
        e2.value = Apply(e2.value, e1.value, e0.value);
        g_cmd.expr_top = static_cast<int16_t>(top - 2);
        continue;
      }
      if (IsOperator(e0, ')') && IsOperand(e1) && IsOperator(e2, '(')) {
        e2 = {e1.value, EntryKind::kOperand};
        g_cmd.expr_top = static_cast<int16_t>(top - 2);
        continue;
      }
    }
    if (d >= 2) {
      ExpressionEntry& e0 = Entry(top);
      ExpressionEntry& e1 = Entry(top - 1);
      if (IsOperand(e0) && (IsOperator(e1, '+') || IsOperator(e1, '-'))) {
        const int32_t v =
            IsOperator(e1, '-') ? static_cast<int32_t>(0u - static_cast<uint32_t>(e0.value)) : e0.value;
        e1 = {v, EntryKind::kOperand};
        g_cmd.expr_top = static_cast<int16_t>(top - 1);
        continue;
      }
    }
    if (d >= 1 && IsOperator(Entry(top), kComplementOperator)) {
      if (d == 1 || !IsOperand(Entry(top - 1))) return ReportError(Err::NAB);
      Entry(top - 1).value = ~Entry(top - 1).value;
      g_cmd.expr_top = static_cast<int16_t>(top - 1);
      continue;
    }
    return kSuccess;
  }
}

int PushExpression(int32_t value, EntryKind kind) {
  // Checked before the increment, so a refused push leaves the stack unchanged.
  if (g_cmd.expr_top + 1 >= kExpressionDepth) return ReportError(Err::PDO);
  ++g_cmd.expr_top;
  Entry(g_cmd.expr_top) = {value, kind};
  // A first entry has nothing to fold with, so a leading sign simply waits for its operand.
  if (g_cmd.expr_top > g_cmd.expr_base + 1) return ReduceExpression();
  return kSuccess;
}

int PushOperand(int32_t value) { return PushExpression(value, EntryKind::kOperand); }

int TakeNumber() {
  // Callers test for an empty expression first; an empty stack is still
  // never read outside the array.
  if (g_cmd.expr_top < 0) return ReportError(Err::IFE);
  // The guard above covers the array, not expr_base. With an empty expression above an outer one,
  // this would take the outer entry, hence the caller's test.
  const ExpressionEntry& e = Entry(g_cmd.expr_top);
  if (!IsOperand(e)) return ReportError(Err::IFE);
  g_expr.taken = e.value;
  --g_cmd.expr_top;
  return kSuccess;
}

void ApplyLoneMinus() {
  // Applies only when the minus is the whole expression; in 5- it stays an operator, and
  // TakeNumber reports IFE.
  if (g_cmd.expr_top == g_cmd.expr_base + 1 && IsOperator(Entry(g_cmd.expr_top), '-')) {
    Entry(g_cmd.expr_top) = {-1, EntryKind::kOperand};
  }
}

bool TopIsOperator() { return !ExpressionEmpty() && !IsOperand(Entry(g_cmd.expr_top)); }

void ConsumeArguments() {
  g_cmd.modifiers = 0;
  g_cmd.expr_top = g_cmd.expr_base;
}

int ReadOrSetFlag(int16_t& flag) {
  // A pending operator means the flag is wanted as a value: 5+ with a flag of 3 gives 8.
  if (ExpressionEmpty() || TopIsOperator()) return PushOperand(flag);
  if (TakeNumber() != kSuccess) return kFailure;
  const int32_t n = g_expr.taken;
  if (g_cmd.modifiers & kPairPresent) {
    const int32_t m = g_expr.m_argument;
    uint16_t bits = static_cast<uint16_t>(flag);
    // Clearing comes before setting, so a bit in both m and n ends up set. Flag 7 with 6,8 becomes
    // 1, then 9.
    if (m != 0) bits = static_cast<uint16_t>(bits & ~static_cast<uint16_t>(m));
    if (n != 0) bits = static_cast<uint16_t>(bits | static_cast<uint16_t>(n));
    flag = static_cast<int16_t>(bits);
  } else {
    flag = static_cast<int16_t>(static_cast<uint16_t>(n));
  }
  ConsumeArguments();
  return kSuccess;
}

bool IsRadixDigit(uint8_t c) {
  if (c < '0') return false;
  return DigitValue(c) < g_flags.radix;
}

int CmdDigits() {
  const uint8_t first = CurrentCharacter();
  if (g_flags.radix == 8 && (first == '8' || first == '9')) return ReportError(Err::ILN);
  uint32_t value = 0;
  for (;;) {
    value =
        value * static_cast<uint32_t>(g_flags.radix) + static_cast<uint32_t>(DigitValue(CurrentCharacter()));
    if (g_cmd.pointer >= g_cmd.end) break;
    ++g_cmd.pointer;
    const uint8_t next = CurrentCharacter();
    if (!IsRadixDigit(next)) {
      --g_cmd.pointer;
      break;
    }
    if (g_flags.trace) EchoCharacter(next);
  }
  return PushOperand(static_cast<int32_t>(value));
}

int CmdOperator() { return PushExpression(CurrentCharacter(), EntryKind::kOperator); }

int CmdCloseParen() {
  // Rejects both () and (5+), where no value precedes the parenthesis.
  if (ExpressionEmpty() || TopIsOperator()) return ReportError(Err::NAP);
  return PushExpression(')', EntryKind::kOperator);
}

int CmdComma() {
  if (ExpressionEmpty()) return ReportError(Err::NAC);
  if (TakeNumber() != kSuccess) return kFailure;
  // Copied out because taking n later overwrites g_expr.taken.
  g_expr.m_argument = g_expr.taken;
  g_cmd.modifiers |= kPairPresent;
  return kSuccess;
}

int CmdComplement() {
  if (ExpressionEmpty()) return ReportError(Err::NAB);  // nothing to complement
  return PushExpression(kComplementOperator, EntryKind::kOperator);
}

int CmdDecimalRadix() {
  g_flags.radix = 10;
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdOctalRadix() {
  g_flags.radix = 8;
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdRadix() {
  if (ExpressionEmpty() || TopIsOperator()) return PushOperand(g_flags.radix);
  if (TakeNumber() != kSuccess) return kFailure;
  // The argument was itself read in the current radix, so in octal 10 selects 8 and 12 selects 10.
  const int32_t n = g_expr.taken;
  if (n != 8 && n != 10 && n != 16) return ReportError(Err::IRA);
  g_flags.radix = static_cast<int16_t>(n);
  return kSuccess;
}

int CmdPrintNumber() {
  if (ExpressionEmpty()) return ReportError(Err::NAE);
  if (TakeNumber() != kSuccess) return kFailure;
  int radix = 10;
  if (g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == '=') {
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
    radix = 8;
    if (g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == '=') {
      if (AdvanceCommandPointer() != kSuccess) return kFailure;
      radix = 16;
    }
  }
  FormatNumber(g_expr.taken, radix);
  ZDspBf(g_number_area.digits, static_cast<size_t>(g_number_area.length));
  // The colon form leaves the line open.
  if (g_cmd.modifiers & kColon) {
    g_cmd.modifiers = static_cast<uint8_t>(g_cmd.modifiers & ~kColon);
  } else {
    ZDspLineEnd();
  }
  return kSuccess;
}

int CmdAtSign() {
  g_cmd.modifiers |= kAtSign;
  return kSuccess;
}

int CmdColon() {
  if (g_cmd.modifiers & kColon) {
    // The second colon replaces the first, so a test for kColon alone does not match a double
    // colon.
    g_cmd.modifiers = static_cast<uint8_t>((g_cmd.modifiers & ~kColon) | kDoubleColon);
  } else {
    g_cmd.modifiers |= kColon;
  }
  return kSuccess;
}

int CmdCharacterValue() {
  // Moves onto the following character, which becomes an operand: A gives 65.
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  return PushOperand(CurrentCharacter());
}
