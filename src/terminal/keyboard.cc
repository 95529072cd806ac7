#include "terminal/keyboard.h"

#include <cstddef>
#include <cstdint>

#include "common/characters.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/exit.h"

namespace {

struct KeyboardState {
  bool pending_line_feed = false;              // a carriage return was delivered last
  UnfinishedKeysRoutine unfinished = nullptr;  // asked at the end of piped keys
  bool string_keys = false;                    // a command string is read: the keys of the prompt
};
KeyboardState g_keyboard;

// The keys a terminal sends as sequences that the editor tells apart.
enum class ExtendedKey : uint8_t { kDelete, kUp, kDown, kOther };

// Reads the rest of an extended-key sequence after ESC "[" or ESC "O": the
// Delete key is ESC [ 3 ~, Up and Down are ESC [ A and ESC [ B (ESC O A and
// ESC O B in the terminal's application mode); with modifiers
// (ESC [ 1 ; 5 A) they are other keys.
ExtendedKey ReadExtendedKey(int introducer) {
  if (introducer == 'O') {
    const int final_byte = g_console.read_byte(true, 10);
    if (final_byte == 'A') return ExtendedKey::kUp;
    return final_byte == 'B' ? ExtendedKey::kDown : ExtendedKey::kOther;
  }
  char parameters[16];
  size_t count = 0;
  for (;;) {
    int byte = g_console.read_byte(true, 10);
    if (byte < 0) return ExtendedKey::kOther;
    if (byte == '[' && count == 0) {
      // The Linux console's F1 to F5: ESC [ [ and one letter.
      g_console.read_byte(true, 10);
      return ExtendedKey::kOther;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
      if (byte == '~' && count == 1 && parameters[0] == '3') return ExtendedKey::kDelete;
      if (count == 0 && byte == 'A') return ExtendedKey::kUp;
      if (count == 0 && byte == 'B') return ExtendedKey::kDown;
      return ExtendedKey::kOther;
    }
    if (count < sizeof parameters) parameters[count++] = static_cast<char>(byte);
  }
}

}  // namespace

void ZInterruptHandler() {
  if (g_flags.et & kEtCtrlCTrap) {
    g_flags.et = static_cast<int16_t>(g_flags.et & ~kEtCtrlCTrap);
    return;
  }
  if (g_flags.et & kEtExitOnError) {
    g_exit_request = 1;  // status 0
    g_interrupt_flag = 1;
    return;
  }
  g_interrupt_flag = 1;
}

void ResetKeyboardState() {
  g_keyboard = KeyboardState{};
  ZPushBackByte(-1);
}

void SetCommandStringKeys(bool active) { g_keyboard.string_keys = active; }

void ZDropPendingLineFeed() { g_keyboard.pending_line_feed = false; }

void SetUnfinishedKeysRoutine(UnfinishedKeysRoutine routine) { g_keyboard.unfinished = routine; }

int ZReadKey(bool no_wait) {
  ZPollKeyboard();
  ZFlushOutput();  // the prompt, the echo and whatever a macro typed
  if (g_keyboard.pending_line_feed) {
    g_keyboard.pending_line_feed = false;
    return kLineFeed;
  }
  int key;
  for (;;) {
    key = ZTakePushedBackByte();
    if (key < 0) key = g_console.read_byte(!no_wait, -1);
    if (key == kNoKeyWaiting) return -1;
    if (key == kEndOfInput) {
      if (no_wait) return -1;
      // A terminal in raw mode has no end-of-file key: its end means it
      // has gone away (a hangup, which the signal may not yet have told),
      // and the work is saved. Keys from a pipe or a file end as a script
      // does: status 1 when an error was reported on the way, or when they
      // end inside a command string, which is then lost.
      if (g_console.input_is_terminal) ZExitSavingWork(1);
      const bool lost = g_keyboard.unfinished != nullptr && g_keyboard.unfinished();
      ZExit(g_error_state.shown || lost ? 1 : 0);
    }
    if (key == kInterruptKey) {
      ZPollKeyboard();  // the handler has run; with ET 128 this ends the program
      return kInterruptCharacter;
    }
    if (key == kInterruptCharacter) {
      ZInterruptHandler();
      ZPollKeyboard();
      return kInterruptCharacter;
    }
    // Only a terminal with job control has a suspend key.
    if (key == g_console.suspend_character && g_keyboard.string_keys) {
      ZSuspend(true);
      continue;
    }
    if (g_console.input_is_terminal) {
      if (key == g_console.erase_character && key != kBackspace) {
        key = kBackspace;
      } else if (key == kEscape && !(g_flags.et & kEtVt200)) {
        int next = g_console.read_byte(true, 10);
        if (next == '[' || next == 'O') {
          const ExtendedKey extended = ReadExtendedKey(next);
          if (extended == ExtendedKey::kDelete) {
            key = kDelete;
          } else if (!g_keyboard.string_keys) {
            continue;  // ^T hears no cursor or function key
          } else if (extended == ExtendedKey::kUp) {
            return kKeyUp;
          } else if (extended == ExtendedKey::kDown) {
            return kKeyDown;
          } else {
            // The key does nothing at the prompt: the bell says so.
            ZBell();
            ZFlushOutput();
            continue;
          }
        } else if (next >= 0) {
          ZPushBackByte(next);
        }
      }
    }
    break;
  }
  if (key == kCarriageReturn) {
    g_keyboard.pending_line_feed = true;
  } else if (g_flags.et & kEtExchangeBsDel) {
    if (key == kDelete) {
      key = kBackspace;
    } else if (key == kBackspace) {
      key = kDelete;
    }
  }
  return key;
}

int CmdTerminalCharacter() {
  if (ExpressionEmpty() || TopIsOperator()) {
    // A macro may ask for the suspend key: while ^T waits it is a key.
    ZKeyWaitMode(true);
    const int key = ZReadKey((g_flags.et & kEtNoWait) != 0);
    ZKeyWaitMode(false);
    if (g_interrupt_flag) return kFailure;  // reported as XAB by the loop
    if (!(g_flags.et & kEtNoEcho) && key != -1) EchoCharacter(static_cast<uint8_t>(key));
    return PushOperand(key);
  }
  if (TakeNumber() != kSuccess) return kFailure;
  const uint8_t byte = static_cast<uint8_t>(g_expr.taken & 0xFF);
  if ((g_cmd.modifiers & kColon) || (g_flags.et & kEtImageMode)) {
    ZDisplayCharacter(byte);
  } else {
    EchoCharacter(byte);
  }
  g_cmd.modifiers = 0;
  return kSuccess;
}
