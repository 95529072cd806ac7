// Reading keys, the interrupt key and ^T.
#include "terminal/keyboard.h"
#include "platform/console.h"

#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/exit.h"
#include "system/flags.h"

namespace {

class KeyboardTest : public KuvTest {};

TEST_F(KeyboardTest, CarriageReturnIsFollowedByLineFeed) {
  QueueKeys("\rx");
  EXPECT_EQ(ZReadKey(false), 13);
  EXPECT_EQ(ZReadKey(true), 10);  // delivered without reading
  EXPECT_EQ(ZReadKey(false), 'x');
}

TEST_F(KeyboardTest, BackspaceAndDeleteExchange) {
  QueueKeys("\b\x7f");
  EXPECT_EQ(ZReadKey(false), 127);
  EXPECT_EQ(ZReadKey(false), 8);
  g_flags.et = static_cast<int16_t>(g_flags.et & ~kEtExchangeBsDel);
  QueueKeys("\b\x7f");
  EXPECT_EQ(ZReadKey(false), 8);
  EXPECT_EQ(ZReadKey(false), 127);
}

TEST_F(KeyboardTest, TerminalKeysArePcKeys) {
  g_console.input_is_terminal = true;
  g_console.erase_character = 127;
  g_flags.et = 0;
  // The erase key is backspace; Delete is DEL; arrows and function keys vanish.
  // The Linux console's F1 to F5 are ESC [ [ and a letter.
  QueueKeys("\x7f" "\x1b[3~" "\x1b[A" "\x1bOP" "\x1b[15~" "\x1b[[A" "a" "\x1bx");
  EXPECT_EQ(ZReadKey(false), 8);
  EXPECT_EQ(ZReadKey(false), 127);
  EXPECT_EQ(ZReadKey(false), 'a');
  EXPECT_EQ(ZReadKey(false), 27);  // a lone ESC, and the key after it
  EXPECT_EQ(ZReadKey(false), 'x');
  // In VT200 mode the bytes come as they are.
  g_flags.et = 16384;
  QueueKeys("\x1b[A");
  EXPECT_EQ(ZReadKey(false), 27);
  EXPECT_EQ(ZReadKey(false), '[');
  EXPECT_EQ(ZReadKey(false), 'A');
}

// While a command string is read from a terminal, Up and Down are keys of
// their own (in either cursor mode) and every other cursor or function key
// rings the bell and gives nothing; the Delete key stays a rubout.
TEST_F(KeyboardTest, PromptKeysOfATerminal) {
  g_console.input_is_terminal = true;
  g_flags.et = 0;
  SetCommandStringKeys(true);
  QueueKeys("\x1b[A" "\x1bOB" "\x1b[B" "\x1bOA" "\x1b[3~");
  for (const int key : {kKeyUp, kKeyDown, kKeyDown, kKeyUp, 127}) EXPECT_EQ(ZReadKey(false), key);
  EXPECT_EQ(TakeOutput(), "");
  // Home, End, PageUp, PageDown, F1, F5, Ctrl-Up, the Linux console's F1.
  QueueKeys("\x1b[H" "\x1bOF" "\x1b[5~" "\x1b[6~" "\x1bOP" "\x1b[15~" "\x1b[1;5A" "\x1b[[A" "x");
  EXPECT_EQ(ZReadKey(false), 'x');
  EXPECT_EQ(TakeOutput(), std::string(8, '\a'));
  // In VT200 mode the bytes come as they are.
  g_flags.et = 16384;
  QueueKeys("\x1b[A");
  for (const int key : {27, int{'['}, int{'A'}}) EXPECT_EQ(ZReadKey(false), key);
  // So they do from a pipe.
  g_flags.et = 0;
  g_console.input_is_terminal = false;
  QueueKeys("\x1b[A");
  for (const int key : {27, int{'['}, int{'A'}}) EXPECT_EQ(ZReadKey(false), key);
  EXPECT_EQ(TakeOutput(), "");
}

// With job control the terminal's suspend key stops the editor, with its
// process group, while a string is read, and the next key follows; for ^T
// and without job control it is the key 26.
TEST_F(KeyboardTest, SuspendKeyStopsOnlyWhileAStringIsRead) {
  g_console.input_is_terminal = true;
  g_console.suspend_character = 26;
  SetCommandStringKeys(true);
  QueueKeys("" "a");
  EXPECT_EQ(ZReadKey(false), 'a');
  EXPECT_EQ(g_fake.stops, 1);
  EXPECT_TRUE(g_fake.group_stopped);
  SetCommandStringKeys(false);
  QueueKeys("");
  EXPECT_EQ(ZReadKey(false), 26);
  SetCommandStringKeys(true);
  g_console.suspend_character = -1;
  QueueKeys("");
  EXPECT_EQ(ZReadKey(false), 26);
  EXPECT_EQ(g_fake.stops, 1);
}

TEST_F(KeyboardTest, EndOfInputExitsExceptWhenNotWaiting) {
  EXPECT_EQ(ZReadKey(true), -1);
  try {
    ZReadKey(false);
    ADD_FAILURE() << "no exit";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_FALSE(ZExitSavesWork());
}

// A terminal that ends has gone away: that is a hangup, and its exit
// saves the work, even before the signal comes.
TEST_F(KeyboardTest, EndOfTerminalInputIsAHangup) {
  g_console.input_is_terminal = true;
  try {
    ZReadKey(false);
    ADD_FAILURE() << "no exit";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_TRUE(ZExitSavesWork());
}

// So is a terminal that can no longer be written; keys from a pipe make
// it a plain failure (a batch job whose output reader has gone).
TEST_F(KeyboardTest, UnwritableTerminalIsAHangup) {
  for (const bool terminal : {false, true}) {
    ResetExitState();
    g_console.input_is_terminal = terminal;
    g_fake.fail_writes = true;
    try {
      ZDspBf("x");
      ZFlushOutput();
      ADD_FAILURE() << "no exit";
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(ZExitSavesWork(), terminal);
  }
  g_fake.fail_writes = false;
}

TEST_F(KeyboardTest, InterruptKeyRaisesTheFlag) {
  QueueKeys("\x03");
  EXPECT_EQ(ZReadKey(false), 3);
  EXPECT_EQ(g_interrupt_flag, 1);
  g_interrupt_flag = 0;
  g_fake.keys.push_back(kInterruptKey);  // SIGINT during the read
  EXPECT_EQ(ZReadKey(false), 3);
}

TEST_F(KeyboardTest, InterruptTrapAndExitBits) {
  g_flags.et = 32768 | 6150;
  ZInterruptHandler();
  EXPECT_EQ(g_interrupt_flag, 0);
  EXPECT_EQ(g_flags.et, 6150);  // the trap is used up
  ZInterruptHandler();
  EXPECT_EQ(g_interrupt_flag, 1);
  g_interrupt_flag = 0;
  g_flags.et = 6150 | 128;
  ZInterruptHandler();
  try {
    ZPollKeyboard();
    ADD_FAILURE() << "no exit";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
}

TEST_F(KeyboardTest, Et128InterruptDuringExecutionEndsWithStatusZero) {
  g_flags.et = 6150 | 128;
  ZInterruptHandler();
  EXPECT_EQ(Run("1"), kExited);
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(KeyboardTest, ReadCharacterCommand) {
  QueueKeys("A");
  EXPECT_EQ(Run("^T="), 0);
  EXPECT_EQ(TakeOutput(), "A65\r\n");
  g_flags.et = static_cast<int16_t>(g_flags.et | 8);  // no echo
  QueueKeys("B");
  EXPECT_EQ(Run("^T="), 0);
  EXPECT_EQ(TakeOutput(), "66\r\n");
  g_flags.et = static_cast<int16_t>(g_flags.et | 32);  // no wait, nothing typed
  EXPECT_EQ(Run("^T="), 0);
  EXPECT_EQ(TakeOutput(), "-1\r\n");
  QueueKeys("\r");
  EXPECT_EQ(Run("^T=^T="), 0);  // the line feed after Enter comes without a key
  EXPECT_EQ(TakeOutput(), "13\r\n10\r\n");
}

TEST_F(KeyboardTest, TypeCharacterCommand) {
  EXPECT_EQ(Run("65^T"), 0);
  EXPECT_EQ(TakeOutput(), "A");
  EXPECT_EQ(Run("7^T"), 0);
  EXPECT_EQ(TakeOutput(), "\a^G");
  EXPECT_EQ(Run(":7^T"), 0);
  EXPECT_EQ(TakeOutput(), "\a");
  EXPECT_EQ(Run("27^T 321^T"), 0);
  EXPECT_EQ(TakeOutput(), "$A");
  g_flags.et = static_cast<int16_t>(g_flags.et | 1);
  EXPECT_EQ(Run("27^T"), 0);
  EXPECT_EQ(TakeOutput(), "\x1b");
}

TEST_F(KeyboardTest, InterruptedReadFails) {
  ZInterruptHandler();  // what the SIGINT handler does before the read returns
  g_fake.keys.push_back(kInterruptKey);
  EXPECT_EQ(Run("^T"), -1);
  EXPECT_EQ(TakeOutput(), "?XAB   Execution aborted\r\n");
}

}  // namespace
