#include "program/command_loop.h"

#include "execution/loop.h"
#include "interpreter/command_state.h"
#include "system/startup.h"
#include "terminal/command_input.h"

void CommandLoop(int argc, char** argv) {
  StartUp(argc, argv);
  // The command buffer becomes the running string, with nothing before it
  // for "*q" to save or "?" to show.
  InstallCommandString(g_command_buffer.data, 0, -1);
  for (;;) {
    ReadCommandString();
    // Nothing of the last string's execution state survives.
    InstallCommandString(g_command_buffer.data, 0, g_cmd.end);
    (void)RunCommandString();
  }
}
