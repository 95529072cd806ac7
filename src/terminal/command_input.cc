#include "terminal/command_input.h"

#include <array>
#include <cstring>
#include <span>

#include "common/char_class.h"
#include "common/characters.h"
#include "common/utf8.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "terminal/help.h"
#include "terminal/history.h"
#include "terminal/keyboard.h"
#include "text/display_lines.h"
#include "text/edit_buffer.h"
#include "text/qregisters.h"

CommandInput g_input{};
EnterLineEnd g_enter_line_end = EnterLineEnd::kLf;
void (*g_update_view)() = nullptr;

namespace {

QuitCheck g_quit_check = nullptr;  // installed by start-up

// The command string as it is typed, key by key.
uint8_t* const g_typed = g_command_buffer.data;

bool EtBit(int bit) { return (g_flags.et & bit) != 0; }

// "Emptying" the string: step 4 of the read loop moves the write position
// on, so one before the start makes the next key land at the start.
void EmptyCommandString() { g_input.write = -1; }

// The first character of the line that ends before position end: just
// after the last line terminator before it, or the buffer's start.
int32_t LineStartBefore(int32_t end) {
  int32_t p = end;
  while (p > 0 && !IsLineTerminator(g_typed[p - 1])) --p;
  return p;
}

// Shows the line that ends before end on a line of its own, the prompt
// first when it is the string's first line; used by ^G space, the scope
// rubout of characters that moved the cursor, and after a bad escape.
void RetypeLine(const char* lead, int32_t end) {
  const int32_t start = LineStartBefore(end);
  ZDspMessage(lead);
  if (start == 0) ZDspBf("*");
  TypeText(g_typed + start, g_typed + end);
}

// A terminal sends Enter as a carriage return and its Delete key (with the
// start-up ET) as a backspace; keys from a pipe are taken byte for byte.
bool KeysFromTerminal() { return g_console.input_is_terminal; }

// The prompt of a string emptied while it was typed (by an immediate
// command, ^G ^G, ^C, ^U, a rubout before the start). Keys from a pipe or
// a file are prompted for once the next key is there, so that their end
// leaves no prompt behind.
void ShowPrompt() {
  if (KeysFromTerminal()) {
    ZDspBf("*");
  } else {
    g_input.prompt_due = true;
  }
}

// The keys from a pipe or a file ended before the string's two ESCs: it is
// not run, which the user is told on a line of its own. A rest of blanks
// and line ends (the line end after a script's last string) is no string.
bool TellUnfinishedString() {
  bool blank = true;
  for (int32_t i = 0; i < g_input.write && blank; ++i) {
    const uint8_t c = g_typed[i];
    blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  if (blank) return false;
  ZEndOutputLine();
  ZDspBf("?The keys ended inside a command string; it was not run");
  ZDspLineEnd();
  return true;
}

// The next key of the string, after the prompt that waited for it.
int ReadStringKey() {
  const int key = ZReadKey(false);
  if (g_input.prompt_due) {
    g_input.prompt_due = false;
    ZDspBf("*");
  }
  return key;
}

// The length of the whole, valid UTF-8 sequence of 2 to 4 bytes that ends
// just before end, and its code point; 0 when the bytes there are no such
// sequence (a stray byte 128 to 255 then stands alone).
int32_t Utf8SequenceBefore(int32_t end, uint32_t& code_point) {
  int32_t lead = end - 1;
  int continuation = 0;
  while (lead >= 0 && continuation < 4 && (g_typed[lead] & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead < 0 || continuation == 0 || continuation > 3) return 0;
  const std::span<const uint8_t> bytes(g_typed + lead, static_cast<size_t>(end - lead));
  return DecodeUtf8Sequence(bytes, code_point) == end - lead ? end - lead : 0;
}

// HELP and a topic on one line, ended by the string's two ESCs (the
// second one at the write position), asks for help as HELP and Enter does:
// answered, the string is dropped and a new prompt follows. Anything else
// after HELP (an ESC, a line break) makes it a string to run.
bool HelpRequestEndedByEscapes() {
  if (g_input.line_count != 0 || g_input.write < 5 || g_typed[g_input.write - 1] != kEscape) {
    return false;
  }
  const int32_t topic_end = g_input.write - 1;
  for (int32_t i = 4; i < topic_end; ++i) {
    const uint8_t c = g_typed[i];
    if (c == kEscape || c == kCarriageReturn || IsLineTerminator(c)) return false;
  }
  return CheckHelpRequest(topic_end);
}

// The string is complete when a second terminator follows the first.
bool Terminator() {
  if (g_input.state == InputState::kAfterEscape && HelpRequestEndedByEscapes()) {
    ShowPrompt();
    EmptyCommandString();
    g_input.state = InputState::kNormal;
    return false;
  }
  if (g_input.state == InputState::kAfterEscape) {
    ZDspLineEnd();
    g_cmd.end = g_input.write;
    return true;
  }
  g_input.state = InputState::kAfterEscape;
  return false;
}

// ^G followed by "*": the whole string before the ^G on a fresh line.
void RetypeCommandString() {
  const int32_t bell = g_input.write - 1;
  g_input.write = bell - 1;  // the next key overwrites the ^G
  ZDspMessage("\n\r*");
  g_input.line_count = 0;
  TypeText(g_typed, g_typed + bell);
  g_input.state = InputState::kNormal;
}

// ^G followed by a space: only the current line.
void RetypeCurrentLine() {
  const int32_t bell = g_input.write - 1;
  g_input.write = bell - 1;
  RetypeLine("\r\n", bell);
  g_input.state = InputState::kNormal;
}

// LF or BS as the first key: the pointer moves to the start of the next
// or the previous line (as L and -L move it) and that line is shown.
void ImmediateLineMove(int32_t direction) {
  if (g_view_showing) {
    // The window follows the pointer; the prompt stays where it is, on the
    // command area's last row.
    MovePointerBy(LineOffset(direction));
    g_update_view();
    ZDspBf("\r");
    ZScreenOperation(2);
    ZDspBf("*");
    EmptyCommandString();
    g_input.state = InputState::kNormal;
    return;
  }
  if (EtBit(kEtScope)) {
    ZDspBf("\r");
    ZScreenOperation(2);
  }
  MovePointerBy(LineOffset(direction));
  if (g_flags.ev != 0) {
    DisplayLines(g_flags.ev);
  } else {
    const int32_t line = LineOffset(1);  // through the line terminator
    TypeTextBetween(BufferPointer(), BufferPointer() + line);
  }
  ShowPrompt();
  EmptyCommandString();
  g_input.state = InputState::kNormal;
}

// An ESC in VT200 mode: function keys send ESC [ 2 4 ~ (backspace) and
// ESC [ 2 5 ~ (line feed). Their keys are read without echo, each one in
// place of the ESC.
constexpr const char* kEscapeExplanation[] = {
    "\r\n\n\tInvalid escape sequence.\r\n\n",
    "\tThe 16384 bit of the ET flag is set,  which means\r\n",
    "\tthat you are in VT200 mode.  In this mode,  the\r\n",
    "\tescape character is not used to terminate commands.\r\n",
    "\tIt is used to introduce escape sequences.  This\r\n",
    "\tallows the function keys to take on meanings.  The\r\n",
    "\taccent grave (~) character is the command terminator.\r\n",
    "\tIf you want to turn off VT200 mode,  say 16384,0ET``\r\n",
    "\tNote that the recognition of accent grave as a\r\n",
    "\tcommand terminator is controlled by the 8192 bit\r\n",
    "\tof the ET flag,  separate from the VT200 bit.\r\n\n",
    "\tThere may be a part of the unrecognized escape\r\n",
    "\tsequence in the command string.  The last line of\r\n",
    "\tthe command string is shown to help you recover.\r\n",
};
static_assert(std::size(kEscapeExplanation) == 14);

void EscapeSequence() {
  auto next_key = []() {
    const int key = ZReadKey(false);
    g_typed[g_input.write] = static_cast<uint8_t>(key);
    return key;
  };
  int meaning = -1;
  if (next_key() == '[' && next_key() == '2') {
    const int k3 = next_key();
    if ((k3 == '4' || k3 == '5') && next_key() == '~') meaning = k3 == '4' ? kBackspace : kLineFeed;
  }
  if (meaning >= 0) {
    // An ordinary character of the string: no echo, no immediate command,
    // and the input state stays as it was.
    g_typed[g_input.write] = static_cast<uint8_t>(meaning);
    return;
  }
  // A Ctrl-C read as part of the sequence has been dealt with here; it
  // must not stop the next command string.
  if (g_typed[g_input.write] == kInterruptCharacter) g_interrupt_flag = 0;
  for (const char* line : kEscapeExplanation) ZDspMessage(line);
  // The ESC and the keys read after it are dropped.
  const int32_t escape = g_input.write;
  g_input.write = escape - 1;
  RetypeLine("\r\n", escape);
  g_input.state = InputState::kNormal;
}

// The handlers by input class. Each handles the key at the write position
// and returns true when it completed the string. The read loop moves the
// write position on afterwards, so a handler that drops keys leaves it on
// the last character kept.

bool HandleEscape(uint8_t) {
  if (EtBit(kEtVt200)) {
    EscapeSequence();
    return false;
  }
  ZDspBf("$");
  return Terminator();
}

bool HandleAsterisk(uint8_t) {
  ZDspBf("*");
  if (g_input.state == InputState::kAfterBell) {
    RetypeCommandString();
  } else {
    g_input.state = InputState::kNormal;
  }
  return false;
}

bool HandleBackspace(uint8_t) {
  if (g_input.write == 0) {
    ImmediateLineMove(-1);
    return false;
  }
  // Typed on a terminal, a backspace inside the string is a key for rubbing
  // out (the Delete key, or Backspace with the 2048 bit of ET clear): stored,
  // it would move the cursor back over a character that stays.
  if (KeysFromTerminal()) {
    RubOut();
    return false;
  }
  ZDisplayCharacter(kBackspace);  // the cursor moves back a column
  g_input.state = InputState::kNormal;
  return false;
}

// The echo of a control character: a caret and its letter.
void EchoCaretForm(uint8_t c) {
  const uint8_t shown[2] = {'^', static_cast<uint8_t>(c + 64)};
  ZDspBf(shown, 2);
}

// The echo of a form feed or a vertical tab: the lines a page break skips.
void EchoPageBreak() { ZDspMessage("\r\n\n\n\n\n"); }

bool HandleControl(uint8_t c) {
  EchoCaretForm(c);
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleReturn(uint8_t) {
  ZDisplayCharacter(kCarriageReturn);
  if (g_input.line_count == 0 && CheckHelpRequest(g_input.write)) {
    // The request used up its Enter, line feed and all: a new prompt.
    ZDropPendingLineFeed();
    ShowPrompt();
    EmptyCommandString();
  } else if (KeysFromTerminal()) {
    // Enter stores the line feed that follows alone, so that lines typed
    // into text end as Linux files end them, or after its carriage return
    // in a text whose lines end in CR LF. As the first key, the carriage
    // return is dropped: its line feed is then the immediate line feed.
    if (g_input.write > 0) ++g_input.line_count;
    if (g_input.write == 0 || g_enter_line_end == EnterLineEnd::kLf) g_input.write -= 1;
  } else {
    ++g_input.line_count;
  }
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleBell(uint8_t) {
  ZBell();
  ZDspBf("^G");
  if (g_input.state == InputState::kAfterBell) {
    EmptyCommandString();
    ZDspMessage("\n\r");
    ShowPrompt();
    g_input.line_count = 0;
    g_input.state = InputState::kNormal;
  } else {
    // The ^G stays in the string unless "*", space or ^G follows.
    g_input.state = InputState::kAfterBell;
  }
  return false;
}

// ^U: back to the start of the line; the line terminator before it stays.
bool HandleEraseLine(uint8_t) {
  const int32_t start = LineStartBefore(g_input.write);
  g_input.write = start - 1;
  ZDspBf("\r");
  if (EtBit(kEtScope)) {
    ZScreenOperation(2);
  } else {
    ZDspBf("\n");
  }
  if (start == 0) ShowPrompt();
  g_input.state = InputState::kNormal;
  return false;
}

// Ends the editor as two Ctrl-C or three Ctrl-Z ask, once the quit check
// has saved changed text; when it could not, a fresh prompt follows.
void QuitFromPrompt() {
  if (g_quit_check == nullptr || g_quit_check()) ZExit(0);
  g_input.state = InputState::kNormal;
  ShowPrompt();
  EmptyCommandString();
  g_input.line_count = 0;
}

bool HandleControlZ(uint8_t) {
  ZDspBf("^Z");
  switch (g_input.state) {
    case InputState::kAfterTwoControlZ: QuitFromPrompt(); break;
    case InputState::kAfterOneControlZ: g_input.state = InputState::kAfterTwoControlZ; break;
    default: g_input.state = InputState::kAfterOneControlZ; break;
  }
  return false;
}

bool HandleOrdinary(uint8_t c) {
  ZDisplayCharacter(c);
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleRubout(uint8_t) {
  RubOut();
  return false;
}

bool HandleAccentGrave(uint8_t c) {
  ZDisplayCharacter(c);
  if (EtBit(kEtGraveEnds)) {
    g_typed[g_input.write] = kEscape;
    return Terminator();
  }
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleLineFeed(uint8_t) {
  if (g_input.write == 0) {
    ImmediateLineMove(1);
    return false;
  }
  ZDisplayCharacter(kLineFeed);
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleLowerCase(uint8_t c) {
  if (!EtBit(kEtLowerCase)) {
    c = ToUpper(c);
    g_typed[g_input.write] = c;
  }
  ZDisplayCharacter(c);
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleSpace(uint8_t) {
  if (g_input.state == InputState::kAfterBell) {
    RetypeCurrentLine();
  } else {
    ZDspBf(" ");
    g_input.state = InputState::kNormal;
  }
  return false;
}

bool HandlePageBreak(uint8_t) {
  EchoPageBreak();
  g_input.state = InputState::kNormal;
  return false;
}

bool HandleControlC(uint8_t) {
  g_interrupt_flag = 0;
  ZDspBf("^C");
  if (g_input.state == InputState::kAfterControlC) {
    QuitFromPrompt();
    return false;
  }
  g_input.state = InputState::kAfterControlC;
  ZDspMessage("\n\r");
  ShowPrompt();
  EmptyCommandString();
  g_input.line_count = 0;
  return false;
}

// ---- Up and Down: the history of command strings ----

// The columns the echo of the string's bytes takes on one screen line, or
// -1 when the echo moves the cursor some other way (a line break, a tab, a
// backspace) or its width is unknown (a byte that is no UTF-8 character).
int32_t EchoColumns(std::span<const uint8_t> bytes) {
  int32_t columns = 0;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t c = bytes[i];
    if (c >= 32 && c <= 126) {
      ++columns;
      ++i;
    } else if (c == kEscape) {
      ++columns;  // "$"
      ++i;
    } else if (c >= 128) {
      uint32_t code_point = 0;
      const int length = DecodeUtf8Sequence(bytes.subspan(i), code_point);
      if (length <= 0) return -1;
      columns += Utf8Columns(code_point);
      i += static_cast<size_t>(length);
    } else if (c == 0 || c == kBackspace || c == kTab || c == kCarriageReturn || c == kDelete ||
               IsLineTerminator(c)) {
      return -1;
    } else {
      columns += 2;  // a caret and a letter
      ++i;
    }
  }
  return columns;
}

// Shows a byte of a recalled string as its key's handler shows it typed.
void EchoAsTyped(uint8_t c) {
  if (c == kEscape) {
    ZDspBf("$");
  } else if (c == kVerticalTab || c == kFormFeed) {
    EchoPageBreak();
  } else if (c < 32 && c != 0 && c != kBackspace && c != kTab && c != kLineFeed && c != kCarriageReturn) {
    EchoCaretForm(c);
  } else {
    ZDisplayCharacter(c);
  }
}

// The string typed so far goes from the screen: on a scope terminal, where
// it stands on the prompt's line, it is backed over and blanked; else the
// prompt starts again on a new line, as ^G * shows a string again.
void EraseShownString() {
  ScreenSize size{0, 80};
  if (!ZTerminalSize(&size)) size.columns = 80;
  const int width = size.columns;
  const int32_t columns =
      EtBit(kEtScope) ? EchoColumns(std::span<const uint8_t>(g_typed, static_cast<size_t>(g_input.write)))
                      : -1;
  if (columns >= 0 && columns + 1 < width) {
    for (int32_t i = 0; i < columns; ++i) ZDisplayCharacter(kBackspace);
    ZScreenOperation(2);
  } else {
    ZDspMessage("\n\r*");
  }
}

// Up (direction -1) or Down (+1): the command string becomes the entry
// before or after the one shown, as if it had been typed; past the newest
// it is empty. At either end the bell rings and nothing changes.
void RecallFromHistory(int direction) {
  std::span<const uint8_t> entry;
  if (!WalkHistory(direction, &entry)) {
    ZBell();
    return;
  }
  EraseShownString();
  if (!entry.empty()) std::memcpy(g_typed, entry.data(), entry.size());
  g_input.write = static_cast<int32_t>(entry.size());
  g_input.line_count = 0;
  for (const uint8_t c : entry) {
    EchoAsTyped(c);
    if (c == kLineFeed) ++g_input.line_count;  // each stands for an Enter
  }
  g_input.state = InputState::kNormal;
}

using InputHandler = bool (*)(uint8_t c);

// Indexed by the input class in the low four bits of the class table.
constexpr std::array<InputHandler, 16> kInputHandlers = [] {
  std::array<InputHandler, 16> t{};
  t[kInputEscape] = HandleEscape;
  t[kInputAsterisk] = HandleAsterisk;
  t[kInputBackspace] = HandleBackspace;
  t[kInputControl] = HandleControl;
  t[kInputReturn] = HandleReturn;
  t[kInputBell] = HandleBell;
  t[kInputEraseLine] = HandleEraseLine;
  t[kInputControlZ] = HandleControlZ;
  t[kInputOrdinary] = HandleOrdinary;
  t[kInputRubout] = HandleRubout;
  t[kInputAccentGrave] = HandleAccentGrave;
  t[kInputLineFeed] = HandleLineFeed;
  t[kInputLowerCase] = HandleLowerCase;
  t[kInputSpace] = HandleSpace;
  t[kInputPageBreak] = HandlePageBreak;
  t[kInputControlC] = HandleControlC;
  return t;
}();

// "*q" at the prompt, after the "*" and the first key q: the previous
// command string, its two ESCs included, becomes the text of register q.
void SaveCommandInRegister(int q) {
  uint8_t name[2] = {static_cast<uint8_t>(q), 0};
  int32_t length = 1;
  EchoCharacter(name[0]);
  if (name[0] == '.') {
    g_input.prompt_shown = "**.";
    int second = ZReadKey(false);
    for (; second > 255; second = ZReadKey(false)) ZBell();  // Up or Down: no name
    name[1] = static_cast<uint8_t>(second);
    EchoCharacter(name[1]);
    length = 2;
  }
  // The name is looked up as if it stood in a command string; the state of
  // the previous string is kept for "?" and for the copy.
  const CommandState previous = g_cmd;
  const int16_t trace = g_flags.trace;
  g_flags.trace = 0;
  g_cmd.text = name;
  g_cmd.start = 0;
  g_cmd.end = length - 1;
  g_cmd.pointer = 0;
  const int found = FindRegister();
  g_cmd = previous;
  g_flags.trace = trace;
  if (found != kSuccess) return;  // IQN has been shown
  QRegister& reg = *g_registers.current;
  EmptyRegister(reg);
  const int32_t count = previous.end - previous.start + 1;
  if (count > 0) {
    if (ExtendRegisterText(reg, count) != kSuccess) return;  // MEM: left empty
    MoveBlock(count, previous.text + previous.start, TextBytes(reg.text) + reg.length);
    reg.length += count;
  }
  ZDspLineEnd();
}

}  // namespace

int PromptForCommand() {
  for (;;) {
    // Keys from a pipe or a file are prompted for once the key is there,
    // so that their end leaves no prompt behind.
    const bool prompt_first = KeysFromTerminal();
    int key = prompt_first ? -1 : ZReadKey(false);
    if (g_view_showing) {
      // The view's prompt starts a line of its own at the bottom of the
      // command area, where the view leaves the cursor.
      if (!ZOutputAtLineStart()) ZDspLineEnd();
      g_update_view();
    }
    // The view's window shows the lines around the pointer already.
    if (g_flags.ev != 0 && !g_view_showing) DisplayLines(g_flags.ev);
    ZDspBf("*");
    g_input.prompt_shown = "*";
    if (prompt_first) key = ZReadKey(false);
    switch (key) {
      case Ctrl('U'):
      case kDelete:
        ZDspBf("\r");  // the new prompt overwrites the old one
        continue;
      case '/':
        if (g_error_state.last_code == -1) return key;
        EchoCharacter('/');
        TypeErrorHelp(g_error_state.last_code);
        continue;
      case '?':
        if (g_error_state.last_code == -1) return key;
        EchoCharacter('?');
        ShowErroneousCommand();
        continue;
      case '*': break;
      default: return key;
    }
    ZDspBf("*");
    g_input.prompt_shown = "**";
    const int q = ZReadKey(false);
    if (g_interrupt_flag) {
      g_interrupt_flag = 0;
      return kInterruptCharacter;
    }
    if (q == kBackspace || q == Ctrl('U') || q == kDelete || q == kKeyUp || q == kKeyDown) {
      ZDspBf("\r");
      continue;
    }
    // A carriage return gives up; its line feed then arrives as the first
    // key at the new prompt and acts as the immediate line feed.
    if (q == kCarriageReturn) continue;
    SaveCommandInRegister(q);
  }
}

bool InteractiveSession() { return g_console.input_is_terminal && g_input.prompted; }

void SetQuitCheck(QuitCheck check) { g_quit_check = check; }

void ReadCommandString() {
  OpenDueHistory();
  g_input.prompted = true;
  g_input.state = InputState::kNormal;
  g_input.line_count = 0;
  g_input.write = 0;
  g_input.prompt_due = false;
  ZCommandInputMode(true);
  SetCommandStringKeys(true);
  StartHistoryWalk();
  int key = PromptForCommand();
  SetUnfinishedKeysRoutine(TellUnfinishedString);
  g_input.prompt_shown = "*";
  // From here the previous string is being overwritten: "?" and "/" are
  // ordinary characters again.
  ForgetLastError();
  for (;;) {
    if (key == kKeyUp || key == kKeyDown) {
      RecallFromHistory(key == kKeyUp ? -1 : 1);
    } else {
      const uint8_t c = static_cast<uint8_t>(key);
      g_typed[g_input.write] = c;
      if (kInputHandlers[kCharClass[c] & kInputClassMask](c)) break;
      if (++g_input.write >= kCommandBufferSize) {
        ZDspMessage("command buffer overflow\r\n");
        ZExit(1);
      }
    }
    key = ReadStringKey();
  }
  g_cmd.text = g_typed;
  g_cmd.start = 0;
  SetUnfinishedKeysRoutine(nullptr);
  g_input.prompt_shown = nullptr;
  SetCommandStringKeys(false);
  // What was typed at a terminal can be had again with Up; its two ESCs
  // are not part of it.
  if (KeysFromTerminal()) AddToHistory(std::span<const uint8_t>(g_typed, static_cast<size_t>(g_cmd.end - 1)));
  ZCommandInputMode(false);
}

void ShowInputAgain() {
  if (g_input.prompt_shown == nullptr) return;
  ZDspBf("\r");
  ZDspBf(g_input.prompt_shown);
  if (g_input.write > 0) TypeText(g_typed, g_typed + g_input.write);
}

void RubOut() {
  int32_t erased = g_input.write - 1;
  g_input.state = InputState::kNormal;
  if (erased < 0) {
    ZDspMessage("\n\r");
    ShowPrompt();
    EmptyCommandString();
    return;
  }
  uint32_t code_point = 0;
  if (const int32_t length = Utf8SequenceBefore(g_input.write, code_point); length > 0) {
    // A whole UTF-8 character goes at once, so that the string never keeps
    // half of what the screen no longer shows.
    const int32_t first = g_input.write - length;
    if (!EtBit(kEtScope)) {
      for (int32_t i = first; i < g_input.write; ++i) EchoCharacter(g_typed[i]);
    } else if (const int columns = Utf8Columns(code_point); columns == 0) {
      // A combining mark shares its cell with the character before it.
      ZDspBf("\r");
      ZScreenOperation(2);
      RetypeLine("", first);
    } else {
      ZDspBf(columns == 2 ? "\b\b  \b\b" : "\b \b");
    }
    g_input.write = first - 1;
    return;
  }
  const uint8_t c = g_typed[erased];
  // The CR LF that one Enter stored goes as one.
  if (c == kLineFeed && KeysFromTerminal() && erased > 0 && g_typed[erased - 1] == kCarriageReturn) --erased;
  if (!EtBit(kEtScope)) {
    EchoCharacter(c);  // a hard-copy terminal shows what goes
  } else if ((c >= 32 && c <= 126) || c == kEscape || c >= 128) {
    ZDspBf("\b \b");
  } else if (c == kLineFeed) {
    // The line feed left the cursor at the start of the next line: back up
    // to the line before and show it again, so the cursor is at its end.
    ZScreenOperation(1);
    ZDspBf("\r");
    ZScreenOperation(2);
    RetypeLine("", erased);
  } else if (c == kBackspace || c == kTab || c == kCarriageReturn || c == kVerticalTab || c == kFormFeed) {
    // These moved the cursor in ways a backspace cannot undo: go back up
    // over the lines a page break showed, then redraw the line.
    if (c == kVerticalTab || c == kFormFeed) {
      for (int i = 0; i < 5; ++i) ZScreenOperation(1);
    }
    ZDspBf("\r");
    ZScreenOperation(2);
    if (c == kCarriageReturn) --g_input.line_count;
    RetypeLine("", erased);
  } else if (c != kDelete) {
    ZDspBf("\b \b\b \b");  // shown as a caret and a letter
  }
  // On a terminal a line feed stands for the Enter that typed it.
  if (c == kLineFeed && KeysFromTerminal() && g_input.line_count > 0) --g_input.line_count;
  g_input.write = erased - 1;
}

bool CheckHelpRequest(int32_t end) {
  static constexpr uint8_t kHelp[] = {'H', 'E', 'L', 'P'};
  if (end < 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (ToUpper(g_typed[i]) != kHelp[i]) return false;
  }
  (void)ZHelp(g_typed + 4, g_typed + end);
  return true;
}
