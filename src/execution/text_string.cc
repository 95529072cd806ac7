#include "execution/text_string.h"

#include <cstring>

#include "common/char_class.h"
#include "common/characters.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "text/qregisters.h"

namespace {

constexpr uint8_t kCtrlE = Ctrl('E');
constexpr uint8_t kCtrlQ = Ctrl('Q');
constexpr uint8_t kCtrlR = Ctrl('R');
constexpr uint8_t kCtrlV = Ctrl('V');
constexpr uint8_t kCtrlW = Ctrl('W');

// The string being built by one BuildTextString.
struct Builder {
  std::span<uint8_t> destination;
  int32_t written;    // characters stored so far
  int32_t end;        // the closing delimiter's offset
  int16_t case_mode;  // this string's case mode: 0 lower, 1 unchanged, 2 upper
};

// Steps onto the next character of the text; ISS when that is the end.
int StepWithin(const Builder& b) {
  ++g_cmd.pointer;
  if (g_cmd.pointer >= b.end) return ReportError(Err::ISS);
  return kSuccess;
}

int Store(Builder& b, uint8_t c) {
  if (b.written >= static_cast<int32_t>(b.destination.size())) return ReportError(Err::STL);
  b.destination[b.written++] = c;
  return kSuccess;
}

// The number of characters from the pointer on, before the end of the
// text, that are stored as they stand (with the case mode unchanged).
int32_t PlainRun(const Builder& b) {
  const bool caret_is_plain = (g_flags.ed & kEdCaretIsPlain) != 0;
  int32_t n = 0;
  for (int32_t p = g_cmd.pointer; p < b.end; ++p, ++n) {
    const uint8_t c = g_cmd.text[p];
    if (c < 32 ? (c == kCtrlE || c == kCtrlQ || c == kCtrlR || c == kCtrlV || c == kCtrlW)
               : (c == '^' && !caret_is_plain)) {
      break;
    }
  }
  return n;
}

// The character under the pointer, with a caret and the letter after it
// read as one control character (unless ED bit 1 makes carets literal).
int ReadCharacter(const Builder& b, uint8_t* c) {
  *c = CurrentCharacter();
  if (*c != '^' || (g_flags.ed & kEdCaretIsPlain)) return kSuccess;
  if (StepWithin(b) != kSuccess) return kFailure;
  const uint8_t written = CurrentCharacter();
  const uint8_t upper = ToUpper(written);
  if (upper < '@' || upper > '_') return ReportErrorWithCharacter(Err::IUC, written);
  *c = static_cast<uint8_t>(upper - '@');
  return kSuccess;
}

// Selects the register named at the pointer for ^EQ and ^EU. The name may
// not reach past the text argument, and the name's "." is not echoed again.
int FindRegisterWithin(const Builder& b) {
  const int32_t string_end = g_cmd.end;
  const int16_t trace = g_flags.trace;
  g_cmd.end = b.end;
  g_flags.trace = 0;
  const int status = FindRegister();
  g_cmd.end = string_end;
  g_flags.trace = trace;
  return status;
}

// ^E and the character after it: ^EQq copies a text in (q may also be "*",
// the last file name, or "_", the search string), ^EUq stores the low byte
// of a register's number, anything else is kept for the search matcher.
int ExpandControlE(Builder& b) {
  ++g_cmd.pointer;
  if (g_cmd.pointer >= b.end) return ReportError(Err::ICE);
  const uint8_t what = ToUpper(CurrentCharacter());
  if (what == 'Q') {
    if (StepWithin(b) != kSuccess) return kFailure;
    const uint8_t* source;
    int32_t length;
    if (!SpecialRegisterText(CurrentCharacter(), source, length)) {
      if (FindRegisterWithin(b) != kSuccess) return kFailure;
      source = RegisterBytes(*g_registers.current);
      length = g_registers.current->length;
    }
    if (length > static_cast<int32_t>(b.destination.size()) - b.written) {
      return ReportError(Err::STL);
    }
    if (length > 0) std::memcpy(b.destination.data() + b.written, source, length);
    b.written += length;
    return kSuccess;
  }
  if (what == 'U') {
    if (StepWithin(b) != kSuccess) return kFailure;
    if (FindRegisterWithin(b) != kSuccess) return kFailure;
    return Store(b, static_cast<uint8_t>(g_registers.current->number & 0xFF));
  }
  if (Store(b, kCtrlE) != kSuccess) return kFailure;
  return Store(b, CurrentCharacter());
}

// ^V or ^W (control) and the character after it: the same control again
// sets the case mode for the rest of the string; anything else is stored
// in lower (^V) or upper (^W) case.
int ApplyCaseControl(Builder& b, uint8_t control) {
  if (StepWithin(b) != kSuccess) return kFailure;
  uint8_t d;
  if (ReadCharacter(b, &d) != kSuccess) return kFailure;
  if (control == kCtrlV) {
    if (d == kCtrlV) {
      b.case_mode = 0;
      return kSuccess;
    }
    return Store(b, ToLower(d));
  }
  if (d == kCtrlW) {
    b.case_mode = 2;
    return kSuccess;
  }
  return Store(b, ToUpper(d));
}

}  // namespace

int BuildTextString(std::span<uint8_t> destination, int32_t* stored) {
  TextArgument text;
  if (FindTextArgument(kEscape, &text) != kSuccess) return kFailure;
  Builder b{destination, 0, text.end, g_flags.case_mode};
  g_cmd.pointer = text.start;
  while (g_cmd.pointer < b.end) {
    if (b.case_mode == 1) {
      // A run of characters that stand for themselves is copied at once.
      const int32_t run = PlainRun(b);
      if (run > 0) {
        const int32_t room = static_cast<int32_t>(b.destination.size()) - b.written;
        const int32_t n = run < room ? run : room;
        std::memcpy(b.destination.data() + b.written, g_cmd.text + g_cmd.pointer, static_cast<size_t>(n));
        b.written += n;
        g_cmd.pointer += n;
        if (n < run) return ReportError(Err::STL);
        continue;
      }
    }
    uint8_t c;
    if (ReadCharacter(b, &c) != kSuccess) return kFailure;
    int status;
    switch (c) {
      case kCtrlE: status = ExpandControlE(b); break;
      case kCtrlQ:
      case kCtrlR:
        status = StepWithin(b);
        if (status == kSuccess) status = Store(b, CurrentCharacter());
        break;
      case kCtrlV:
      case kCtrlW: status = ApplyCaseControl(b, c); break;
      default:
        if (b.case_mode == 0) c = ToLower(c);
        if (b.case_mode == 2) c = ToUpper(c);
        status = Store(b, c);
        break;
    }
    if (status != kSuccess) return kFailure;
    ++g_cmd.pointer;
  }
  *stored = b.written;
  return kSuccess;
}
