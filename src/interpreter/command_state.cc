/*
 * Defines the command globals; end -1 below start 0 means empty.
 */
#include "interpreter/command_state.h"

CommandState g_cmd = {nullptr, 0, -1, 0, 0, -1, -1, -1, -1, -1};
CommandBuffer g_command_buffer;
