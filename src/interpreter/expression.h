// The expression stack: digits and operators push entries, and after every
// push the reduction folds the top, so a finished value lies on top by the
// time a command wants its argument.
#pragma once

#include <cstdint>

#include "interpreter/number_format.h"

inline constexpr int kExpressionDepth = 64;

enum class EntryKind : int16_t { kOperand = 0, kOperator = 1 };

// Operator codes are the command characters; ^_ is 31.
inline constexpr int32_t kComplementOperator = 31;

struct ExpressionEntry {
  int32_t value;  // the number, or the operator's character code
  EntryKind kind;
};

struct ExpressionStack {
  ExpressionEntry entries[kExpressionDepth];
  int32_t taken;       // the value most recently removed by TakeNumber
  int32_t m_argument;  // the m of an m,n pair, stored by the comma
};
extern ExpressionStack g_expr;

[[nodiscard]] int PushExpression(int32_t value, EntryKind kind);
[[nodiscard]] int PushOperand(int32_t value);
[[nodiscard]] int ReduceExpression();
// Removes the top entry into g_expr.taken; IFE when it is an operator.
// Callers test for an empty expression first.
[[nodiscard]] int TakeNumber();
// A lone "-" becomes the operand -1.
void ApplyLoneMinus();
// The common body of the flag commands: read, set, or m,n clear-and-set.
[[nodiscard]] int ReadOrSetFlag(int16_t& flag);
bool IsRadixDigit(uint8_t character);

// True when the top of the current expression is an operator (a value
// command there supplies the right operand).
bool TopIsOperator();
// Clears the modifier flags and discards the rest of the current expression.
void ConsumeArguments();

int CmdDigits();
int CmdOperator();
int CmdCloseParen();
int CmdComma();
int CmdComplement();
int CmdDecimalRadix();
int CmdOctalRadix();
int CmdRadix();
int CmdPrintNumber();
int CmdAtSign();
int CmdColon();
int CmdCharacterValue();
