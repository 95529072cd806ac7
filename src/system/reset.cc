#include "system/reset.h"

#include "execution/flow.h"
#include "execution/macro.h"
#include "files/hangup.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/test_hooks.h"
#include "search/matcher.h"
#include "search/search_string.h"
#include "system/os_commands.h"
#include "system/startup.h"
#include "terminal/command_input.h"
#include "terminal/history.h"
#include "terminal/keyboard.h"
#include "text/edit_buffer.h"
#include "text/file_name.h"
#include "text/last_string.h"
#include "text/qregisters.h"
#include "text/undo.h"

void ResetEditorState() {
  ResetModeFlags();
  g_cmd = CommandState{};
  g_expr = ExpressionStack{};
  ResetLoopStack();
  g_number_area = NumberArea{};
  ResetStreams();
  SetSaveBeforeFatalEnd(SaveWorkAtHangup);  // as start-up installs it
  SetQuitCheck(SaveBeforeLeavingPrompt);
  g_file_name = FileNameBuffer{};
  g_search_string = SearchString{};
  ResetOsCommands();
  g_match = MatchState{};
  ResetTestHooks();
  g_error_state = ErrorState{};
  ResetMacroStack();  // lets go of local sets and held texts before the table is cleared
  ClearAllRegisters();
  ZDiscardOutput();
  g_interrupt_flag = 0;
  g_exit_request = 0;
  g_stop_request = 0;
  ResetKeyboardState();
  g_input = CommandInput{};
  g_enter_line_end = EnterLineEnd::kLf;
  ZSetSuspendRoutines(nullptr, ShowInputAgain);
  ResetCommandHistory();
  ResetExitState();
  SetCleanUpRoutine(nullptr);  // start-up installs the real clean-up
  g_last_string = LastString{};
  // On MEM (reported) the old buffer stays; either way the undo history ends.
  static_cast<void>(InitEditBuffer());
}
