#include "execution/flow.h"

#include <array>
#include <cstring>
#include <span>

#include "common/char_class.h"
#include "execution/text_string.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "platform/console.h"

LoopStack g_loop_stack;

namespace {

// The longest tag list O accepts.
inline constexpr int32_t kTagListSize = 1000;

enum class Scan : uint8_t {
  kConditionalEnd,  // to the closing apostrophe
  kElseOrEnd,       // to a "|" of this conditional, or its apostrophe
  kIterationEnd,    // to the closing ">"
};

// Moves the command pointer forward to the character that ends the scan,
// counting nesting of the scan's own kind and passing over every other
// command with its arguments.
int ScanForward(Scan scan) {
  // Modifiers still standing belong to the command that started the scan;
  // an at-sign left by it would make the first skipped text command look
  // for the wrong delimiter.
  g_cmd.modifiers = 0;
  int depth = 1;
  for (;;) {
    if (g_cmd.pointer >= g_cmd.end) {
      return scan == Scan::kConditionalEnd ? ReportError(Err::MAP) : ReportUnterminated();
    }
    ++g_cmd.pointer;
    const uint8_t c = CurrentCharacter();
    if (scan == Scan::kIterationEnd) {
      if (c == '<') {
        ++depth;
      } else if (c == '>') {
        --depth;
      } else if (SkipCommand() != kSuccess) {
        return kFailure;
      }
    } else {
      if (scan == Scan::kElseOrEnd && c == '|' && depth == 1) break;
      if (c == '"') {
        ++depth;
      } else if (c == '\'') {
        --depth;
      }
      if (SkipCommand() != kSuccess) return kFailure;
    }
    if (depth == 0) break;
  }
  if (g_flags.trace) EchoCharacter(CurrentCharacter());
  if (scan == Scan::kIterationEnd) --g_cmd.loop_top;
  return kSuccess;
}

// The condition letters of the double quote. Returns 0 false, 1 true, -1
// for a letter that is no condition.
int EvaluateCondition(uint8_t letter, int32_t n) {
  const uint8_t low = static_cast<uint8_t>(n & 0xFF);
  const uint8_t cls = kCharClass[low];
  const bool letter_class = (cls & (kUpperCase | kLowerCase)) != 0;
  const bool digit_class = (cls & kDigit) != 0;
  switch (ToUpper(letter)) {
    case 'A': return letter_class;
    case 'C': return letter_class || digit_class || low == '.' || low == '_' || low == '$';
    case 'D': return digit_class;
    case 'E':
    case 'F':
    case 'U':
    case '=': return n == 0;
    case 'G':
    case '>': return n > 0;
    case 'L':
    case 'S':
    case 'T':
    case '<': return n < 0;
    case 'N': return n != 0;
    case 'R': return letter_class || digit_class;
    case 'V': return (cls & kLowerCase) != 0;
    case 'W': return (cls & kUpperCase) != 0;
    default: return -1;
  }
}

// The name at index n of a comma-separated tag list; empty when the list
// has fewer names.
std::span<const uint8_t> SelectTagName(std::span<const uint8_t> list, int32_t n) {
  size_t begin = 0;
  for (int32_t i = 0; i < n; ++i) {
    const void* comma = std::memchr(list.data() + begin, ',', list.size() - begin);
    if (comma == nullptr) return {};
    begin = static_cast<size_t>(static_cast<const uint8_t*>(comma) - list.data()) + 1;
  }
  const void* comma = std::memchr(list.data() + begin, ',', list.size() - begin);
  const size_t end =
      comma ? static_cast<size_t>(static_cast<const uint8_t*>(comma) - list.data()) : list.size();
  return list.subspan(begin, end - begin);
}

// True when the tag just located by FindTextArgument is the wanted name
// written between two exclamation marks.
bool TagMatches(const TextArgument& tag, std::span<const uint8_t> wanted) {
  if (g_cmd.text[tag.end] != '!') return false;  // an at-sign tag with another delimiter
  if (tag.Length() != static_cast<int32_t>(wanted.size())) return false;
  return tag.Length() == 0 || std::memcmp(g_cmd.text + tag.start, wanted.data(), wanted.size()) == 0;
}

}  // namespace

bool InIteration() { return g_cmd.loop_top != g_cmd.loop_base; }

bool NextCommandIsIterationExit() {
  return g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == ';';
}

int SkipToConditionalEnd() { return ScanForward(Scan::kConditionalEnd); }
int SkipToElseOrEnd() { return ScanForward(Scan::kElseOrEnd); }
int SkipToIterationEnd() { return ScanForward(Scan::kIterationEnd); }

void ResetLoopStack() { g_loop_stack = LoopStack{}; }

// " followed by a condition letter: a true condition runs on into the then
// part, a false one continues after the "|" or the closing apostrophe. The
// rest of the expression stays for the commands that follow.
int CmdConditional() {
  if (ExpressionEmpty()) return ReportError(Err::NAQ);
  if (TakeNumber() != kSuccess) return kFailure;
  const int32_t n = g_expr.taken;
  if (AdvanceCommandPointer() != kSuccess) return kFailure;
  g_cmd.modifiers = 0;
  const int truth = EvaluateCondition(CurrentCharacter(), n);
  if (truth < 0) return ReportError(Err::IQC);
  if (truth == 0) {
    if (SkipToElseOrEnd() != kSuccess) return kFailure;
    g_cmd.modifiers = 0;
  }
  return kSuccess;
}

// "|" reached in execution ends a then part: the else part is skipped.
int CmdElse() {
  if (SkipToConditionalEnd() != kSuccess) return kFailure;
  ConsumeArguments();
  return kSuccess;
}

// n< opens an iteration of n passes (none at all when n <= 0); < alone
// opens one that runs until something leaves it.
int CmdIterationStart() {
  const int top = g_cmd.loop_top + 1;
  if (top >= kLoopDepth) return ReportError(Err::PDO);
  int32_t count = -1;
  bool counted = false;
  if (!ExpressionEmpty()) {
    if (TakeNumber() != kSuccess) return kFailure;
    count = g_expr.taken;
    counted = true;
  }
  g_cmd.loop_top = static_cast<int16_t>(top);
  g_loop_stack.entries[top] = {count, g_cmd.pointer};
  if (counted && count <= 0) {
    // The body is not run at all; the scan removes the entry again.
    if (SkipToIterationEnd() != kSuccess) return kFailure;
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

// ">" counts a pass and either goes back to the "<" or closes the iteration.
int CmdIterationEnd() {
  if (!InIteration()) return ReportError(Err::BNI);
  LoopEntry& entry = g_loop_stack.entries[g_cmd.loop_top];
  if (entry.count != -1) --entry.count;
  if (entry.count == -1 || entry.count > 0) {
    g_cmd.pointer = entry.start;
  } else {
    --g_cmd.loop_top;
  }
  ConsumeArguments();
  return kSuccess;
}

// n; leaves the iteration when n >= 0, n:; when n < 0. Searches give -1
// for success and 0 for failure, so S...; leaves when the search fails.
int CmdIterationExit() {
  if (!InIteration()) return ReportError(Err::SNI);
  if (ExpressionEmpty()) return ReportError(Err::NAS);
  if (TakeNumber() != kSuccess) return kFailure;
  const int32_t n = g_expr.taken;
  const bool leave = (g_cmd.modifiers & kColon) ? n < 0 : n >= 0;
  if (leave && SkipToIterationEnd() != kSuccess) return kFailure;
  ConsumeArguments();
  return kSuccess;
}

// "!" reached in execution: a tag or a comment, passed over.
int CmdTag() {
  TextArgument tag;
  if (FindTextArgument('!', &tag) != kSuccess) return kFailure;
  ConsumeArguments();
  return kSuccess;
}

// O jumps forward to a tag. Otag goes to !tag!; nOa,b,c picks the name at
// index n of the list and does nothing when there is no such name. The
// search starts at the beginning of the running string, or inside the
// innermost open iteration just after its "<", and follows the iterations
// it passes through on the loop stack.
int CmdGoto() {
  std::array<uint8_t, kTagListSize> list_area;
  int32_t list_length = 0;
  if (BuildTextString(list_area, &list_length) != kSuccess) return kFailure;
  std::span<const uint8_t> wanted(list_area.data(), static_cast<size_t>(list_length));
  if (!ExpressionEmpty()) {
    if (TakeNumber() != kSuccess) return kFailure;
    const int32_t n = g_expr.taken;
    wanted = n < 0 ? std::span<const uint8_t>{} : SelectTagName(wanted, n);
    if (wanted.empty()) {
      g_cmd.modifiers = 0;
      return kSuccess;
    }
  }

  g_cmd.pointer = InIteration() ? g_loop_stack.entries[g_cmd.loop_top].start + 1 : g_cmd.start;
  g_cmd.modifiers = 0;
  for (;;) {
    if (g_cmd.pointer > g_cmd.end) {
      return ReportErrorWithText(Err::TAG, wanted.data(), wanted.data() + wanted.size());
    }
    const uint8_t c = CurrentCharacter();
    if (c == '!') {
      if (g_flags.trace) {
        if (g_cmd.modifiers & kAtSign) ZDisplayCharacter('@');
        ZDisplayCharacter('!');
      }
      TextArgument tag;
      if (FindTextArgument('!', &tag) != kSuccess) return kFailure;
      if (TagMatches(tag, wanted)) break;
      g_cmd.modifiers = 0;
    } else if (g_cmd.pointer >= g_cmd.end) {
      return ReportErrorWithText(Err::TAG, wanted.data(), wanted.data() + wanted.size());
    } else if (c == '<') {
      const int top = g_cmd.loop_top + 1;
      if (top >= kLoopDepth) return ReportError(Err::PDO);
      g_cmd.loop_top = static_cast<int16_t>(top);
      g_loop_stack.entries[top] = {-1, g_cmd.pointer};
      g_cmd.modifiers = 0;
    } else if (c == '>') {
      if (!InIteration()) return ReportError(Err::BNI);
      --g_cmd.loop_top;
      g_cmd.modifiers = 0;
    } else if (SkipCommand() != kSuccess) {
      return kFailure;
    }
    ++g_cmd.pointer;
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdFlowConditionalEnd() {
  ConsumeArguments();
  return SkipToConditionalEnd();
}

int CmdFlowElse() {
  ConsumeArguments();
  return SkipToElseOrEnd();
}

// F< starts the innermost iteration's body again without counting a pass;
// outside any iteration it starts the running string again.
int CmdFlowIterationStart() {
  ConsumeArguments();
  g_cmd.pointer = InIteration() ? g_loop_stack.entries[g_cmd.loop_top].start : g_cmd.start - 1;
  return kSuccess;
}

// F> goes to the iteration's ">", which then runs and counts the pass as
// if the body had reached it.
int CmdFlowIterationEnd() {
  ConsumeArguments();
  if (!InIteration()) return ReportError(Err::BNI);
  if (SkipToIterationEnd() != kSuccess) return kFailure;
  --g_cmd.pointer;
  ++g_cmd.loop_top;
  return kSuccess;
}
