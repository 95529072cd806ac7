// Reading a command string from the keyboard: the prompt, the echo of each
// key, the editing keys (rubout, ^U, ^G and its combinations, ^C, ^Z), the
// immediate commands typed before a string starts, and the VT200 escape
// sequences. The string is built in the command buffer.
#pragma once

#include <cstdint>

// Which special key came last while a command string is typed.
enum class InputState : uint8_t {
  kNormal,
  kAfterEscape,    // one terminator seen; a second one ends the string
  kAfterBell,      // ^G: "*" retypes the string, space the line, ^G erases all
  kAfterControlC,  // a second ^C ends the program
  kAfterOneControlZ,
  kAfterTwoControlZ,  // a third ^Z ends the program
};

struct CommandInput {
  InputState state = InputState::kNormal;  // the state of the key sequence, normal at each new string
  int32_t line_count = 0;                  // carriage returns typed in this string; help is only asked at 0
  int32_t write = 0;                       // position in the command buffer of the key being handled
  bool prompt_due = false;  // keys from a pipe: the prompt of an emptied string waits for the next key
  bool prompted = false;    // a command string has been asked for: the user is at the keys
  // What the prompt shows before the string: "*", or "**" (and the dot)
  // while "*q" waits for its register name; null while no string is read.
  const char* prompt_shown = nullptr;
};
extern CommandInput g_input;

// What Enter on a terminal puts into the command string: a line feed, or a
// carriage return and a line feed while the text being edited has CR LF
// line ends (the file layer tells, by the first line of its primary input),
// so that typed lines end as the file's other lines do.
enum class EnterLineEnd : uint8_t { kLf, kCrLf };
extern EnterLineEnd g_enter_line_end;

// Whether a person is at the keys: they come from a terminal, and the
// editor has asked for a command string (a script that start-up runs, as
// the MUNG form does, is a batch job until then).
bool InteractiveSession();

// The routine two Ctrl-C and three Ctrl-Z ask before they end the editor,
// installed from above (it saves changed text); false keeps the editor
// running, at a fresh prompt.
using QuitCheck = bool (*)();
void SetQuitCheck(QuitCheck check);

// The live view, installed from above when it starts: brings the screen
// up to date. Called while the view shows (g_view_showing), before every
// prompt and after each immediate line move, which then types no line.
extern void (*g_update_view)();

// Reads one command string into the command buffer. On return it runs from
// the buffer's start through its second terminating ESC, and g_cmd.text,
// g_cmd.start and g_cmd.end describe it. Ends the program on two ^C, three
// ^Z and a full buffer.
void ReadCommandString();

// Shows the EV display and the prompt, carries out the immediate commands
// that may come before the first key ("?", "/", "*q", DEL and ^U), and
// returns the first key of the new string (3 when Ctrl-C came during "*").
int PromptForCommand();

// The resume routine of job control (start-up installs it): once the
// editor is continued, a command string being read is shown again at the
// start of a line, its prompt first, as far as it was typed. While commands
// run it shows nothing; their output goes on.
void ShowInputAgain();

// Erases the character before the DEL at the write position, on the screen
// and in the buffer.
void RubOut();

// The topic ends before end: the carriage return just typed, or the first
// of the two ESCs that ended the string. True, after asking for
// help on the rest of the line, when the buffer begins with HELP.
bool CheckHelpRequest(int32_t end);
