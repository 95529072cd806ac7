// The execution loop.
#pragma once

#include <cstdint>

// Sets up an empty top-level execution state for the string text[start..end].
// Its changes to the text form one step of the undo history.
void InstallCommandString(const uint8_t* text, int32_t start, int32_t end);

// Runs the command string described by g_cmd from the command pointer to
// its end: 0 when it ran to the end, -1 when a command failed, an interrupt
// stopped it or an iteration was left open.
[[nodiscard]] int RunCommandString();
