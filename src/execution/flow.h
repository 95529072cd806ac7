// Flow control: conditionals (" | '), iterations (< > ;), the jump to a tag
// (O), tags and comments (!), and the F commands that jump to the end of a
// conditional, its else part, the start or the end of an iteration.
//
// Everything moves the command pointer by scanning the command string; the
// scans pass over other commands with SkipCommand, so a flow character
// inside a text argument is never taken for one. Conditionals keep no
// state; open iterations live on the loop stack.
#pragma once

#include <cstdint>

inline constexpr int kLoopDepth = 32;

struct LoopEntry {
  int32_t count;  // passes still to run; -1 runs until something leaves
  int32_t start;  // offset of the "<" that opened the iteration
};

// Shared by all macro levels; g_cmd.loop_base and g_cmd.loop_top say which
// entries belong to the running level.
struct LoopStack {
  LoopEntry entries[kLoopDepth];  // 0 .. g_cmd.loop_top are in use
};
extern LoopStack g_loop_stack;

// True when an iteration opened at the running macro level is still open
// (one opened by a caller does not count: a macro cannot leave it).
bool InIteration();
// True when the character after the command pointer is ";" within the
// running string. A search whose last text argument is followed by ";"
// inside an iteration is tested: its failure is a value for the ";".
bool NextCommandIsIterationExit();

// The three scans. Each starts at the character after the command pointer
// and leaves the pointer on the character it stops at, so that execution
// goes on after it; in trace mode that character is echoed.
//
// To the apostrophe that closes the current conditional; MAP when there is
// none.
[[nodiscard]] int SkipToConditionalEnd();
// To the "|" of the current conditional, or to its apostrophe when there is
// no "|" before it; UTC/UTM when there is neither.
[[nodiscard]] int SkipToElseOrEnd();
// To the ">" that closes the innermost iteration, which is then removed
// from the loop stack: this is how an iteration is left early (";", a
// failing search inside an iteration). UTC/UTM when there is no ">".
[[nodiscard]] int SkipToIterationEnd();

// Empties the loop stack (start-up and the reset before a test).
void ResetLoopStack();

// Command handlers.
int CmdConditional();         // "
int CmdElse();                // |
int CmdIterationStart();      // <
int CmdIterationEnd();        // >
int CmdIterationExit();       // ;
int CmdGoto();                // O
int CmdTag();                 // !
int CmdFlowConditionalEnd();  // F'
int CmdFlowElse();            // F|
int CmdFlowIterationStart();  // F<
int CmdFlowIterationEnd();    // F>
