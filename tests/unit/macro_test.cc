// Macros: M and its forms, values in and out, the level limit, local
// registers, and a macro whose own register changes while it runs.
#include "execution/macro.h"

#include <string>
#include <vector>

#include "execution/loop.h"
#include "file_scratch.h"
#include "interpreter/command_state.h"
#include "interpreter/expression.h"
#include "kuv_test.h"
#include "platform/console.h"
#include "platform/test_hooks.h"
#include "terminal/keyboard.h"
#include "text/qregisters.h"

namespace {

class MacroTest : public KuvTest {
 protected:
  void TearDown() override { ZFailAllocationAfter(0); }

  static std::string Text(char name) {
    const QRegister& reg = g_registers.records[name - 'a' + 10];
    return reg.text ? std::string(reinterpret_cast<const char*>(RegisterBytes(reg)), reg.length)
                    : std::string();
  }
};

struct MacroCase {
  const char* commands;
  int status;
  const char* shown;
};

TEST_F(MacroTest, RunsRegisterTextOneLevelDeeper) {
  // clang-format off
  const MacroCase cases[] = {
      // A register that never held text runs nothing; the argument stays.
      {"5Ma=", kSuccess, "5\r\n"},
      {"^Ua1:=\x1b Ma ma 2:=", kSuccess, "112"},
      // The argument arrives as the macro's pending value...
      {"^Ua=\x1b 5Ma", kSuccess, "5\r\n"},
      {"^Ua*2=\x1b 2+3Ma", kSuccess, "10\r\n"},
      // ...an operator on top is no argument and stays with the caller...
      {"^Ua7\x1b 1+Ma=", kSuccess, "8\r\n"},
      // ...and the value the macro leaves comes back.
      {"^Ua7\x1b Ma=", kSuccess, "7\r\n"},
      {"^Ua3+\x1b Ma", kFailure, "?IFE   ill-formed numeric expression\r\n"},
      // An m,n pair given to M reaches the macro's first command.
      {"^UaUb:= Qb:=\x1b 3,5Ma", kSuccess, "35"},
      // Macros call macros; the caller continues after the name.
      {"^Ub2:=\x1b ^Ua1:= Mb 3:=\x1b Ma 4:=", kSuccess, "1234"},
      // A failure inside ends the M and the caller's string.
      {"^UaFx\x1b Ma 1:=", kFailure, "?IFC   Illegal character \"x\" after F\r\n"},
      {"@^Ua/Iabc/ Ma 1:=", kFailure, "?UTM   Unterminated macro\r\n"},
      {"@^Ua/2</ Ma 1:=", kFailure, "?UTM   Unterminated macro\r\n"},
      {"M!", kFailure, "?IQN   Illegal Q-register name \"!\"\r\n"},
      // A macro cannot close or leave its caller's iteration, nor jump to
      // its caller's tags.
      {"^Ua>\x1b <Ma>", kFailure, "?BNI   > not in iteration\r\n"},
      {"^Ua0;\x1b <Ma>", kFailure, "?SNI   ; not in iteration\r\n"},
      {"@^Ua/Ox\x1b/ Ma !x!", kFailure, "?TAG   Missing tag !x!\r\n"},
      // Its own iterations and tags work as anywhere.
      {"@^Ua/3<1:=> Ox\x1b 2:= !x! 3:=/ Ma", kSuccess, "1113"},
  };
  // clang-format on
  for (const MacroCase& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), c.status) << c.commands;
    EXPECT_EQ(TakeOutput(), c.shown) << c.commands;
    // The caller's state is back whatever happened.
    EXPECT_EQ(g_cmd.macro_level, -1) << c.commands;
    EXPECT_EQ(g_cmd.text, command_.data()) << c.commands;
  }
}

TEST_F(MacroTest, FailureLeavingAnOperatorIsReportedOnce) {
  // The inner macro fails with "+" still on its expression; neither level
  // it unwinds through reports anything more.
  EXPECT_EQ(Run("^Ua2+`\x1b ^UbMa\x1b ^UcMb\x1b Mc"), kFailure);
  EXPECT_EQ(TakeOutput(), "?ILL   Illegal command \"`\"\r\n");
  EXPECT_EQ(g_cmd.macro_level, -1);
}

TEST_F(MacroTest, ThirtyThirdLevelIsPDO) {
  EXPECT_EQ(Run("^Ua1%cMa\x1b Ma"), kFailure);
  EXPECT_EQ(TakeOutput(), "?PDO   Push-down list overflow\r\n");
  EXPECT_EQ(g_cmd.macro_level, -1);
  EXPECT_EQ(Run("Qc="), kSuccess);
  EXPECT_EQ(TakeOutput(), "32\r\n");
}

TEST_F(MacroTest, LocalRegisters) {
  // clang-format off
  const MacroCase cases[] = {
      // M gives the macro a set of its own; :Mq and M.q share the caller's.
      {"5U.a ^Ua7U.a Q.a:=\x1b Ma Q.a:=", kSuccess, "75"},
      {"5U.a ^Ua7U.a\x1b :Ma Q.a:=", kSuccess, "7"},
      {"5U.a @^U.b/7U.a/ M.b Q.a:=", kSuccess, "7"},
      // A fresh set starts empty; a level without a set sees the nearest
      // one outward.
      {"5U.a ^UaQ.a:=\x1b Ma", kSuccess, "0"},
      {"^Ub Q.a:=\x1b @^Ua/3U.a :Mb/ Ma", kSuccess, "3"},
      // Texts in a local set go with it.
      {"@^Ua/^U.axyz\x1b :Q.a:=/ Ma :Q.a:=", kSuccess, "30"},
  };
  // clang-format on
  for (const MacroCase& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), c.status) << c.commands;
    EXPECT_EQ(TakeOutput(), c.shown) << c.commands;
  }
  EXPECT_EQ(g_registers.locals, &g_registers.records[kFirstLocalRecord]);
}

TEST_F(MacroTest, NoMemoryForALocalSet) {
  ASSERT_EQ(Run("^Ua1:=\x1b"), kSuccess);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run("Ma 2:="), kFailure);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(g_cmd.macro_level, -1);
  // :Ma needs no set.
  ZFailAllocationAfter(1);
  EXPECT_EQ(Run(":Ma 2:="), kSuccess);
  EXPECT_EQ(TakeOutput(), "12");
}

// The running text stays where it was and as it was until the macro
// returns, whatever the macro does to its register; the sanitizer build
// catches any read of a freed or moved block.
TEST_F(MacroTest, RegisterChangedWhileItsMacroRuns) {
  const std::string long_text(100000, 'x');
  struct Change {
    std::string commands;
    std::string shown;
    std::string text_after;
  };
  // clang-format off
  const Change cases[] = {
      {"@^Ua/^Uanew\x1b 1:=/ Ma", "1", "new"},
      {"@^Ua/^Ua\x1b 1:=/ Ma", "1", ""},
      {"@^Ua/:^Ua" + long_text + "\x1b 1:=/ Ma", "1", ":^Ua" + long_text + "\x1b 1:=" + long_text},
      {"Iabc\x1b @^Ua/HXa 1:=/ Ma", "1", "abc"},
      {"^Ubpopped\x1b [b @^Ua/]a 1:=/ Ma", "1", "popped"},
      // At any depth: b empties a while a runs b.
      {"@^Ub/^Ua\x1b/ @^Ua/Mb 1:=/ Ma", "1", ""},
      // Running a register twice at once, one run changing it.
      {"@^Ua/Qc+1Uc Qc-2\"L Ma ^Uaz\x1b ' Qc:=/ Ma", "22", "z"},
  };
  // clang-format on
  for (const Change& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), kSuccess) << c.commands.substr(0, 40);
    EXPECT_EQ(TakeOutput(), c.shown) << c.commands.substr(0, 40);
    EXPECT_EQ(Text('a'), c.text_after) << c.commands.substr(0, 40);
  }
}

// Ctrl-C is noticed after the command it interrupts and stops every
// level at once, with one message.
TEST_F(MacroTest, InterruptStopsEveryLevel) {
  QueueKeys("k");
  ZInterruptHandler();  // Ctrl-C typed while the key is read
  EXPECT_EQ(Run("@^Ua/<^T>/ @^Ub/<Ma>/ <Mb> 1:="), kFailure);
  EXPECT_EQ(TakeOutput(), "?XAB   Execution aborted\r\n");
  EXPECT_EQ(g_cmd.macro_level, -1);
}

class MacroFileTest : public FileTest {};

TEST_F(MacroFileTest, RegisterReadFromAFileWhileItsMacroRuns) {
  WriteFile("text", "from the file");
  const std::string commands = "@^Ua\x02" "EQa" + Path("text") + "\x1b 1:=\x02 Ma :Qa=";
  EXPECT_EQ(Run(commands), kSuccess);
  EXPECT_EQ(TakeOutput(), "113\r\n");
}

// Indirect command files run through the same two routines with a text
// block that is not a register.
TEST_F(MacroTest, PushAndPopAroundAnyText) {
  const std::string caller = "x";
  InstallCommandString(reinterpret_cast<const uint8_t*>(caller.data()), 0, 0);
  ASSERT_EQ(PushOperand(4), kSuccess);
  const CommandState before = g_cmd;

  const std::vector<uint8_t> text = {'*', '2'};
  ASSERT_EQ(PushMacroLevel(text), kSuccess);
  EXPECT_EQ(g_cmd.macro_level, 0);
  EXPECT_EQ(g_cmd.text, text.data());
  EXPECT_EQ(g_cmd.end, 1);
  EXPECT_EQ(RunCommandString(), kSuccess);
  ASSERT_EQ(PopMacroLevel(), kSuccess);
  EXPECT_EQ(g_cmd.macro_level, -1);
  EXPECT_EQ(g_cmd.text, before.text);
  EXPECT_EQ(g_cmd.pointer, before.pointer);
  ASSERT_EQ(TakeNumber(), kSuccess);
  EXPECT_EQ(g_expr.taken, 8);
  EXPECT_TRUE(ExpressionEmpty());

  // An empty text is an empty string; an operator left on top is IFE
  // after the caller's state is back.
  ASSERT_EQ(PushMacroLevel({}), kSuccess);
  EXPECT_EQ(g_cmd.end, -1);
  EXPECT_EQ(RunCommandString(), kSuccess);
  ASSERT_EQ(PopMacroLevel(), kSuccess);
  const std::vector<uint8_t> open = {'5', '+'};
  ASSERT_EQ(PushMacroLevel(open), kSuccess);
  EXPECT_EQ(RunCommandString(), kSuccess);
  EXPECT_EQ(PopMacroLevel(), kFailure);
  EXPECT_EQ(TakeOutput(), "?IFE   ill-formed numeric expression\r\n");
  EXPECT_EQ(g_cmd.macro_level, -1);
  EXPECT_EQ(g_cmd.text, before.text);

  // Thirty-two levels, then PDO with nothing changed.
  for (int i = 0; i < kMacroDepth; ++i) ASSERT_EQ(PushMacroLevel(text), kSuccess);
  ASSERT_EQ(PushOperand(9), kSuccess);
  const CommandState full = g_cmd;
  EXPECT_EQ(PushMacroLevel(text), kFailure);
  EXPECT_EQ(TakeOutput(), "?PDO   Push-down list overflow\r\n");
  EXPECT_EQ(g_cmd.macro_level, full.macro_level);
  EXPECT_EQ(g_cmd.expr_top, full.expr_top);
  for (int i = 0; i < kMacroDepth; ++i) ASSERT_EQ(PopMacroLevel(), kSuccess);
  EXPECT_EQ(g_cmd.macro_level, -1);
}

}  // namespace
