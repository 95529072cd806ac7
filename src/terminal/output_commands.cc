/*
 * Types a message held in the command string, shows a form feed, and lets ESC drop pending
 * arguments or end the string.
 */
#include "terminal/output_commands.h"

#include "common/characters.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "platform/console.h"

int ZSetTerminalMode(int, bool) { return ReportError(Err::NYI); }

int CmdTypeMessage() {
  TextArgument message;
  if (FindTextArgument(Ctrl('A'), &message) != kSuccess) return kFailure;
  TypeText(g_cmd.text + message.start, g_cmd.text + message.end);
  ConsumeArguments();
  return kSuccess;
}

int CmdFormFeed() {
  ZDisplayCharacter(12);
  return kSuccess;
}

int CmdEscape() {
  // A second ESC directly after this one skips everything left in the string; testing the pointer
  // first keeps the look ahead within it.
  if (g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == 27) {
    if (g_flags.trace) ZDspBf("$");
    g_cmd.pointer = g_cmd.end;
    return kSuccess;
  }
  ConsumeArguments();
  return kSuccess;
}
