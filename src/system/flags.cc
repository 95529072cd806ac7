#include "system/flags.h"

#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "terminal/output_commands.h"
#include "view/view.h"

int CmdEditFlag() { return ReadOrSetFlag(g_flags.ed); }
int CmdErrorFlag() { return ReadOrSetFlag(g_flags.eh); }
int CmdSearchDisplayFlag() { return ReadOrSetFlag(g_flags.es); }
int CmdCaseFlagging() { return ReadOrSetFlag(g_flags.eu); }
int CmdPromptDisplayFlag() { return ReadOrSetFlag(g_flags.ev); }
int CmdFileFlag() { return ReadOrSetFlag(g_flags.ez); }
int CmdSearchMode() { return ReadOrSetFlag(g_flags.search_mode); }

namespace {
// The 256 bit turns the live view on and off. Where it cannot run, one "%"
// line says why and the bit stays clear, so that ET tells whether the
// view shows; the command still succeeds, and a script runs on the same.
void FollowViewBit(int16_t before, int16_t& value) {
  if (((value ^ before) & kEtView) == 0) return;
  if ((value & kEtView) == 0) {
    StopView();
    return;
  }
  if (const char* refusal = StartView(); refusal != nullptr) {
    value = static_cast<int16_t>(value & ~kEtView);
    ZDspBf(refusal);
    ZDspLineEnd();
  }
}
}  // namespace

// ET as the other flags, but 512 and 1024 cannot be changed, and a change
// of the 4096 bit asks the terminal for a mode this system lacks (NYI,
// with the new bit kept). The 256 bit starts and ends the live view.
int CmdTerminalFlag() {
  const int16_t before = static_cast<int16_t>(g_flags.et);
  int16_t value = before;
  const bool setting = !ExpressionEmpty() && !TopIsOperator();
  if (ReadOrSetFlag(value) != kSuccess) return kFailure;
  if (!setting) return kSuccess;
  value = static_cast<int16_t>((value & ~kEtReadOnlyBits) | (before & kEtReadOnlyBits));
  FollowViewBit(before, value);
  g_flags.et = value;
  if ((value ^ before) & kEtEightBit) return ZSetTerminalMode(1, (value & kEtEightBit) != 0);
  return kSuccess;
}

int CmdFormFeedFlag() {
  if (ExpressionEmpty()) {
    g_cmd.modifiers = 0;
    return PushOperand(g_flags.form_feed);
  }
  if (TakeNumber() != kSuccess) return kFailure;
  g_flags.form_feed = g_expr.taken == -1 ? -1 : 0;
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdEndOfFileFlag() { return PushOperand(g_streams.input[g_streams.current_input].end_of_file ? -1 : 0); }

namespace {
// ^V and ^W: no argument selects the mode, 0 restores "unchanged".
int SetCaseMode(int16_t mode) {
  if (ExpressionEmpty()) {
    g_flags.case_mode = mode;
  } else {
    if (TakeNumber() != kSuccess) return kFailure;
    if (g_expr.taken != 0) return ReportError(Err::ARG);
    g_flags.case_mode = 1;
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}
}  // namespace

int CmdLowerCase() { return SetCaseMode(0); }
int CmdUpperCase() { return SetCaseMode(2); }
