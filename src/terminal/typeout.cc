/*
 * Turns bytes into what the terminal shows, for stretches of text and for single echoed
 * characters. TypeText gathers characters that need no conversion into a run and sends it in one
 * call, flushing it before each converted character so that the order holds. Type-out and echo
 * share the hex and control-character forms, but the EU case marking and the raw mode of ET bit 1
 * apply to type-out alone.
 */
#include "terminal/typeout.h"

#include "interpreter/char_class.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/text_argument.h"
#include "platform/console.h"
#include "system/flags.h"

namespace {

// FormatNumber leaves its digits in g_number_area, which are copied between brackets: 128 shows as
// [80].
void ShowHexCode(uint8_t c) {
  FormatNumber(c, 16);
  uint8_t shown[6];
  int n = 0;
  shown[n++] = '[';
  for (int i = 0; i < g_number_area.length; ++i) shown[n++] = g_number_area.digits[i];
  shown[n++] = ']';
  ZDspBf(shown, static_cast<size_t>(n));
}

void ShowCaretForm(uint8_t c) {
  uint8_t shown[2] = {'^', static_cast<uint8_t>(c + 64)};
  ZDspBf(shown, 2);
}

// The control characters whose display type-out and echo share.
// Returns false for those that differ (BS, TAB, LF, CR).
bool ShowSharedControl(uint8_t c) {
  switch (c) {
    case 7:
      ZDspBf("\a^G");
      return true;
    case 11:
      ZDspBf("\n\n\n\n");
      return true;
    case 12:
      ZDspBf("\r\n\n\n\n");
      return true;
    case 27:
      ZDspBf("$");
      return true;
    // DEL shows nothing, yet counts as handled, so the caller doesn't send it either.
    case 127:
      return true;
    default:
      break;
  }
  if (c < 32 && c != 8 && c != 9 && c != 10 && c != 13) {
    ShowCaretForm(c);
    return true;
  }
  return false;
}

}  // namespace

void TypeText(const uint8_t* start, const uint8_t* end) {
  if (start >= end) return;
  if (g_flags.et & 1) {
    ZDspBf(start, static_cast<size_t>(end - start));
    return;
  }
  const int eu = g_flags.eu;
  const bool eight_bit = (g_flags.et & 4096) != 0;
  const uint8_t* run = start;  // first character of the pending run
  // Sends the run up to upto and restarts it there; a caller that converts the character at p must
  // then set run to p + 1, or it would be typed twice.
  auto flush = [&run](const uint8_t* upto) {
    if (upto > run) ZDspBf(run, static_cast<size_t>(upto - run));
    run = upto;
  };
  const uint8_t* p = start;
  for (; p < end; ++p) {
    // Tested for each character; the flush after the loop still types the run gathered so far.
    if (g_interrupt_flag) break;
    const uint8_t c = *p;
    const uint8_t cls = kCharClass[c];
    if (eu != -1 && (cls & kLowerCase)) {
      flush(p);
      if (eu == 0) ZDspBf("'");
      // Clearing bit 32 gives the capital: with EU 0, "a" (97) shows as 'A (65).
      ZDisplayCharacter(static_cast<uint8_t>(c & ~0x20));
      run = p + 1;
    } else if (eu == 1 && (cls & kUpperCase)) {
      flush(p);
      uint8_t shown[2] = {'\'', c};
      ZDspBf(shown, 2);
      run = p + 1;
    } else if (c == 10) {
      // The line feed goes out with its line, so no run spans two lines.
      flush(p + 1);
    } else if ((c >= 32 && c <= 126) || c == 9 || c == 13) {
      // joins the pending run
    } else if (c >= 128) {
      if (!eight_bit) {
        flush(p);
        ShowHexCode(c);
        run = p + 1;
      }
    } else {
      flush(p);
      // ShowSharedControl declines BS and would show nothing for it.
      if (c == 8) {
        ZDspBf("^H");
      } else {
        ShowSharedControl(c);
      }
      run = p + 1;
    }
  }
  flush(p);
}

void EchoCharacter(uint8_t c) {
  if (c >= 32 && c <= 126) {
    ZDisplayCharacter(c);
  } else if (c >= 128) {
    if (g_flags.et & 4096) {
      ZDisplayCharacter(c);
    } else {
      ShowHexCode(c);
    }
  } else if (!ShowSharedControl(c)) {
    ZDisplayCharacter(c);  // BS, TAB, LF and CR act on the terminal
  }
}

void TypeCrLf() { ZDspBf("\r\n"); }

void TypeErrorHelp(int code) {
  ZDspBf("\r\n");
  // An unknown code gets just the blank line break.
  if (code < 0 || code >= kErrorCount) return;
  const Err err = static_cast<Err>(code);
  const int lines = ErrorExplanationLineCount(err);
  for (int i = 0; i < lines; ++i) {
    std::string_view line = ErrorExplanationLine(err, i);
    ZDspBf(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    ZDspBf("\r\n");
  }
}

int ZSetTerminalMode(int, bool) { return ReportError(Err::NYI); }

int CmdTypeMessage() {
  if (FindTextArgument(1) != kSuccess) return kFailure;
  TypeText(g_cmd.text + g_text_argument_start, g_cmd.text + g_cmd.pointer);
  ConsumeArguments();
  return kSuccess;
}

int CmdFormFeed() {
  ZDisplayCharacter(12);
  return kSuccess;
}

int CmdEscape() {
  // pointer < end keeps the look-ahead from reading beyond end.
  if (g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == 27) {
    if (g_flags.trace) ZDspBf("$");
    g_cmd.pointer = g_cmd.end;
    return kSuccess;
  }
  ConsumeArguments();
  return kSuccess;
}
