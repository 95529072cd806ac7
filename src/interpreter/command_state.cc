/*
 * Holds the single command state, which starts as an empty string, and the command buffer.
 */
#include "interpreter/command_state.h"

CommandState g_cmd{};
CommandBuffer g_command_buffer;
