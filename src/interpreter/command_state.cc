#include "interpreter/command_state.h"

#include "text/undo.h"

CommandState g_cmd = {nullptr, 0, -1, 0, 0, -1, -1, -1, -1, -1};
CommandBuffer g_command_buffer;

void InstallCommandString(const uint8_t* text, int32_t start, int32_t end) {
  g_cmd.text = text;
  g_cmd.start = start;
  g_cmd.end = end;
  g_cmd.pointer = start;
  g_cmd.modifiers = 0;
  g_cmd.macro_level = -1;
  g_cmd.loop_base = -1;
  g_cmd.loop_top = -1;
  g_cmd.expr_base = -1;
  g_cmd.expr_top = -1;
  BeginUndoString();
}
