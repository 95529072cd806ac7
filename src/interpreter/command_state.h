// The state of the command string being executed: one global record,
// saved whole on the macro stack for every macro level.
#pragma once

#include <cstdint>

#include "common/status.h"

// Modifier flag bits.
inline constexpr uint8_t kAtSign = 0x01;       // "@": the next text argument names its delimiter
inline constexpr uint8_t kColon = 0x02;        // ":"
inline constexpr uint8_t kDoubleColon = 0x04;  // "::" (a double colon is not also a colon)
inline constexpr uint8_t kPairPresent = 0x08;  // ",": m is in the m argument

// Every command handler: no parameters, 0 on success, -1 after reporting.
using CommandHandler = int (*)();

struct CommandState {
  // The block holding the running command string: the command buffer at top
  // level, the text of a macro or indirect file inside one. Positions below
  // are offsets into it, so the block may move while the string runs.
  const uint8_t* text = nullptr;
  int32_t start = 0;         // first character of the string
  int32_t end = -1;          // last character, inclusive; start - 1 when empty
  int32_t pointer = 0;       // the character being executed
  uint8_t modifiers = 0;     // kAtSign | kColon | kDoubleColon | kPairPresent
  int16_t macro_level = -1;  // -1 for the typed string, 0 and up inside macros
  int16_t loop_base = -1;    // open iterations of this level are loop_base+1..loop_top
  int16_t loop_top = -1;
  int16_t expr_base = -1;  // expression entries of this level are expr_base+1..expr_top
  int16_t expr_top = -1;
};

extern CommandState g_cmd;

// The command buffer typed strings are read into (20000 bytes).
inline constexpr int32_t kCommandBufferSize = 20000;
struct CommandBuffer {
  uint8_t data[kCommandBufferSize];
};
extern CommandBuffer g_command_buffer;

// The character under the command pointer.
inline uint8_t CurrentCharacter() { return g_cmd.text[g_cmd.pointer]; }

// True when no argument is waiting for the command.
inline bool ExpressionEmpty() { return g_cmd.expr_top == g_cmd.expr_base; }
