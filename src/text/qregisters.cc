#include "text/qregisters.h"

#include <algorithm>
#include <cstring>

#include "common/char_class.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "platform/memory.h"
#include "text/edit_buffer.h"
#include "text/edit_commands.h"
#include "text/file_name.h"
#include "text/last_string.h"
#include "text/search_text.h"

RegisterTable g_registers = {{}, -1, nullptr, &g_registers.records[kFirstLocalRecord]};

namespace {

// A block of its own for a register that must write: a copy of the text
// with room for capacity bytes. Null when there is no memory.
RegisterText* NewBlock(const QRegister& reg, int32_t capacity) {
  const uint32_t bytes = static_cast<uint32_t>(sizeof(RegisterText)) + static_cast<uint32_t>(capacity);
  auto* block = static_cast<RegisterText*>(ZAllocate(bytes));
  if (block == nullptr) return nullptr;
  block->holders = 1;
  block->capacity = capacity;
  if (reg.length > 0) std::memcpy(TextBytes(block), RegisterBytes(reg), reg.length);
  return block;
}

}  // namespace

int FindRegister() {
  bool local = false;
  if (CurrentCharacter() == '.') {
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
    local = true;
  }
  const uint8_t c = CurrentCharacter();
  int index;
  if (IsUpper(c)) {
    index = c - 55;
  } else if (IsLower(c)) {
    index = c - 87;
  } else if (c >= '0' && c <= '9') {
    index = c - '0';
  } else {
    return ReportErrorWithCharacter(Err::IQN, c);
  }
  g_registers.current = local ? &g_registers.locals[index] : &g_registers.records[index];
  return kSuccess;
}

int ExtendRegisterText(QRegister& reg, int32_t n) {
  if (n <= 0) return kSuccess;
  if (n > kMaxRegisterLength - reg.length) return ReportError(Err::MEM);
  const int32_t needed = reg.length + n;
  if (reg.text != nullptr && reg.text->holders == 1) {
    if (reg.text->capacity >= needed) return kSuccess;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(RegisterText)) + static_cast<uint32_t>(needed);
    auto* block = static_cast<RegisterText*>(ZReallocate(reg.text, bytes));
    if (block == nullptr) return ReportError(Err::MEM);
    block->capacity = needed;
    reg.text = block;
    return kSuccess;
  }
  // No block yet, or one that a push-down entry or a running macro also
  // holds: this register writes only into a copy of its own.
  RegisterText* block = NewBlock(reg, needed);
  if (block == nullptr) return ReportError(Err::MEM);
  ReleaseRegisterText(reg.text);
  reg.text = block;
  return kSuccess;
}

int AppendRegisterText(QRegister& reg, const uint8_t* source, int32_t n) {
  if (n <= 0) return kSuccess;
  // A source inside the register's own block would move with it: holding
  // the block makes the register grow into a copy and keeps the source.
  const auto address = reinterpret_cast<uintptr_t>(source);
  const auto own = reinterpret_cast<uintptr_t>(RegisterBytes(reg));
  const bool inside = own != 0 && address >= own && address - own < static_cast<uint32_t>(reg.text->capacity);
  RegisterText* kept = inside ? HoldRegisterText(reg.text) : nullptr;
  const int status = ExtendRegisterText(reg, n);
  if (status == kSuccess) {
    std::memcpy(TextBytes(reg.text) + reg.length, source, n);
    reg.length += n;
  }
  ReleaseRegisterText(kept);
  return status;
}

void EmptyRegister(QRegister& reg) {
  ReleaseRegisterText(reg.text);
  reg.text = nullptr;
  reg.length = 0;
}

RegisterText* HoldRegisterText(RegisterText* block) {
  if (block != nullptr) ++block->holders;
  return block;
}

void ReleaseRegisterText(RegisterText* block) {
  if (block != nullptr && --block->holders == 0) ZFree(block);
}

LocalRegisterSet* NewLocalSet() {
  auto* set = static_cast<LocalRegisterSet*>(ZAllocate(sizeof(LocalRegisterSet)));
  if (set == nullptr) {
    ReportError(Err::MEM);
    return nullptr;
  }
  for (QRegister& reg : set->registers) reg = QRegister{nullptr, 0, 0};
  return set;
}

void FreeLocalSet(LocalRegisterSet* set) {
  if (set == nullptr) return;
  for (QRegister& reg : set->registers) EmptyRegister(reg);
  ZFree(set);
}

void FreeAllRegisters() {
  for (QRegister& reg : g_registers.records) EmptyRegister(reg);
}

void ClearAllRegisters() {
  FreeAllRegisters();
  for (QRegister& reg : g_registers.records) reg.number = 0;
  g_registers.push_down_top = -1;
  g_registers.current = nullptr;
  g_registers.locals = &g_registers.records[kFirstLocalRecord];
}

namespace {

// Steps onto the register name after the command and selects it.
int ReadRegisterName() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  return FindRegister();
}

bool OperandWaiting() { return !ExpressionEmpty() && !TopIsOperator(); }

// The count argument of % and X: 1 when none is given, -1 for a lone minus.
int TakeCount(int32_t* n) {
  ApplyLoneMinus();
  if (ExpressionEmpty()) {
    *n = 1;
    return kSuccess;
  }
  if (TakeNumber() != kSuccess) return kFailure;
  *n = g_expr.taken;
  return kSuccess;
}

}  // namespace

// ^Uq text sets the text, :^Uq appends; with a number n the text is the one
// character n and no text argument follows (n@^Uq// takes an empty one).
// Without the colon the register is emptied before anything can fail.
int CmdSetText() {
  if (ReadRegisterName() != kSuccess) return kFailure;
  QRegister& reg = *g_registers.current;
  if (!(g_cmd.modifiers & kColon)) EmptyRegister(reg);
  if (OperandWaiting()) {
    if (TakeNumber() != kSuccess) return kFailure;
    const uint8_t character = static_cast<uint8_t>(g_expr.taken & 0xFF);
    if (g_cmd.modifiers & kAtSign) {
      if (SkipEmptyDelimitedArgument() != kSuccess) return kFailure;
    }
    if (AppendRegisterText(reg, &character, 1) != kSuccess) return kFailure;
  } else {
    TextArgument text;
    if (FindTextArgument(kEscape, &text) != kSuccess) return kFailure;
    if (AppendRegisterText(reg, g_cmd.text + text.start, text.Length()) != kSuccess) {
      return kFailure;
    }
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

// n%q adds n (default 1) to q's number and returns the sum.
int CmdAddNumber() {
  int32_t n;
  if (TakeCount(&n) != kSuccess) return kFailure;
  if (ReadRegisterName() != kSuccess) return kFailure;
  QRegister& reg = *g_registers.current;
  reg.number = static_cast<int32_t>(static_cast<uint32_t>(reg.number) + static_cast<uint32_t>(n));
  return PushOperand(reg.number);
}

// Qq is q's number, :Qq its text's length, nQq the code of its character
// at index n (-1 outside the text).
int CmdRegisterValue() {
  if (ReadRegisterName() != kSuccess) return kFailure;
  const QRegister& reg = *g_registers.current;
  if (!OperandWaiting()) {
    if (g_cmd.modifiers & kColon) {
      g_cmd.modifiers &= static_cast<uint8_t>(~kColon);
      return PushOperand(reg.length);
    }
    return PushOperand(reg.number);
  }
  if (TakeNumber() != kSuccess) return kFailure;
  const int32_t n = g_expr.taken;
  g_cmd.expr_top = g_cmd.expr_base;
  return PushOperand(n >= 0 && n < reg.length ? RegisterBytes(reg)[n] : -1);
}

// nUq sets q's number; m,nUq also returns m for the next command.
int CmdStoreNumber() {
  if (ExpressionEmpty()) return ReportError(Err::NAU);
  if (TakeNumber() != kSuccess) return kFailure;
  const int32_t n = g_expr.taken;
  if (ReadRegisterName() != kSuccess) return kFailure;
  g_registers.current->number = n;
  if (g_cmd.modifiers & kPairPresent) {
    // The pair is used up; m goes on as a plain argument.
    g_cmd.modifiers &= static_cast<uint8_t>(~kPairPresent);
    return PushOperand(g_expr.m_argument);
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

// nXq copies the text from the pointer to where nL would move it into q,
// m,nXq (and HXq) the characters m..n-1; :X appends instead. Without the
// colon q is emptied first, so it stays empty when the range is refused.
int CmdCopyText() {
  const bool pair = (g_cmd.modifiers & kPairPresent) != 0;
  int32_t n;
  if (TakeCount(&n) != kSuccess) return kFailure;
  if (ReadRegisterName() != kSuccess) return kFailure;
  QRegister& reg = *g_registers.current;
  if (!(g_cmd.modifiers & kColon)) EmptyRegister(reg);
  int32_t from = BufferPointer();
  int32_t to = from;
  if (!pair) {
    const int32_t k = LineOffset(n);
    if (k > 0) to += k;
    if (k < 0) from += k;
  } else if (g_expr.m_argument != n) {
    TextRange range;
    if (ResolveRange("m,nX", g_expr.m_argument, n, range) != kSuccess) return kFailure;
    from = range.from;
    to = range.to;
  }
  if (to > from) {
    if (ExtendRegisterText(reg, to - from) != kSuccess) return kFailure;
    CopyText(from, to, TextBytes(reg.text) + reg.length);
    reg.length += to - from;
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

bool SpecialRegisterText(uint8_t name, const uint8_t*& source, int32_t& length) {
  if (name == '*') {
    source = g_file_name.data;
    length = g_file_name.length;
    return true;
  }
  if (name == '_') {
    source = g_search_string.data;
    length = g_search_string.length;
    return true;
  }
  return false;
}

// Gq inserts q's text at the pointer and :Gq types it; "*" stands for the
// last file name and "_" for the search string.
int CmdGetText() {
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  const uint8_t* source;
  int32_t length;
  if (!SpecialRegisterText(CurrentCharacter(), source, length)) {
    if (FindRegister() != kSuccess) return kFailure;
    const QRegister& reg = *g_registers.current;
    if (reg.text == nullptr) {
      SetLastString(0);
      ConsumeArguments();
      return kSuccess;
    }
    source = RegisterBytes(reg);
    length = reg.length;
  }
  if (g_cmd.modifiers & kColon) {
    TypeText(source, source + length);
  } else if (InsertText(source, length) != kSuccess) {
    return kFailure;
  }
  ConsumeArguments();
  return kSuccess;
}

// [q pushes q's text and number. The entry shares q's block, so pushing
// never copies text and never needs memory.
int CmdPush() {
  if (ReadRegisterName() != kSuccess) return kFailure;
  if (g_registers.push_down_top + 1 >= kPushDownDepth) return ReportError(Err::PDO);
  const QRegister& reg = *g_registers.current;
  QRegister& entry = g_registers.records[kFirstPushDownRecord + g_registers.push_down_top + 1];
  if (reg.length > 0) {
    entry.text = HoldRegisterText(reg.text);
    entry.length = reg.length;
  }
  entry.number = reg.number;
  ++g_registers.push_down_top;
  return kSuccess;
}

// ]q pops the top entry into q; :]q returns -1, or 0 on an empty list
// where ]q reports PES.
int CmdPop() {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers &= static_cast<uint8_t>(~kColon);
  if (ReadRegisterName() != kSuccess) return kFailure;
  if (g_registers.push_down_top < 0) {
    if (colon) return PushOperand(0);
    return ReportError(Err::PES);
  }
  QRegister& reg = *g_registers.current;
  QRegister& entry = g_registers.records[kFirstPushDownRecord + g_registers.push_down_top];
  EmptyRegister(reg);
  if (entry.length > 0) {
    reg.text = entry.text;  // the entry's hold passes to the register
    reg.length = entry.length;
  } else {
    ReleaseRegisterText(entry.text);
  }
  reg.number = entry.number;
  entry = QRegister{nullptr, 0, 0};
  --g_registers.push_down_top;
  return colon ? PushOperand(-1) : kSuccess;
}

// ^Z: the characters of the running command string and of the texts of
// the global registers. Each register may hold up to 2147483647
// characters, so the sum is taken wide and a total beyond that is given as
// 2147483647 rather than wrapping to a negative count.
int CmdRegisterSpace() {
  int64_t total = static_cast<int64_t>(g_cmd.end) - g_cmd.start + 1;
  for (int i = 0; i < kRegisterNames; ++i) total += g_registers.records[i].length;
  return PushOperand(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
}
