// Conditionals, iterations, O and tags, the F jumps, and the skip scans.
// Most cases type numbers with ":=" (no line end) to show which commands
// ran.
#include "execution/flow.h"

#include <span>
#include <string>

#include "execution/loop.h"
#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "system/flags.h"

namespace {

class FlowTest : public KuvTest {};

struct FlowCase {
  const char* commands;
  int status;
  const char* shown;
};

class FlowCases : public KuvTest {
 protected:
  void Check(std::span<const FlowCase> cases) {
    for (const FlowCase& c : cases) {
      SetUp();
      const int status = Run(c.commands);
      EXPECT_EQ(status, c.status) << c.commands;
      EXPECT_EQ(TakeOutput(), c.shown) << c.commands;
      if (c.status == kSuccess) {
        EXPECT_EQ(g_cmd.loop_top, g_cmd.loop_base) << "iteration left open by " << c.commands;
      }
    }
  }
};

TEST_F(FlowCases, EveryConditionLetter) {
  struct Condition {
    int32_t n;
    char letter;
    bool truth;
  };
  // clang-format off
  const Condition conditions[] = {
      {'q', 'A', true}, {'Q', 'a', true}, {'5', 'A', false}, {'q' + 256, 'A', true},
      {'7', 'C', true}, {'.', 'C', true}, {'_', 'C', true}, {'$', 'C', true},
      {'x', 'c', true}, {'-', 'C', false}, {' ', 'C', false},
      {'0', 'D', true}, {'9', 'D', true}, {'a', 'D', false}, {'/', 'D', false},
      {0, 'E', true}, {1, 'E', false}, {0, 'F', true}, {-1, 'F', false},
      {0, 'U', true}, {2, 'U', false}, {0, '=', true}, {3, '=', false},
      {5, 'G', true}, {0, 'G', false}, {1, '>', true}, {-1, '>', false},
      {-1, 'L', true}, {0, 'L', false}, {-9, 'S', true}, {9, 'S', false},
      {-2, 'T', true}, {0, 'T', false}, {-5, '<', true}, {0, '<', false},
      {7, 'N', true}, {0, 'N', false},
      {'k', 'R', true}, {'3', 'R', true}, {'.', 'R', false},
      {'z', 'V', true}, {'Z', 'V', false}, {'Z', 'W', true}, {'z', 'W', false},
      {'A' + 128, 'W', false},
  };
  // clang-format on
  for (const Condition& c : conditions) {
    SetUp();
    const std::string commands = std::to_string(c.n) + "\"" + c.letter + " 1:= | 2:= ' 3:=";
    EXPECT_EQ(Run(commands), kSuccess) << commands;
    EXPECT_EQ(TakeOutput(), c.truth ? "13" : "23") << commands;
  }
}

TEST_F(FlowCases, ConditionalsAndTheirSkips) {
  // clang-format off
  const FlowCase cases[] = {
      // Without an else part a false condition goes past the apostrophe.
      {"0\"E 1:= ' 2:=", kSuccess, "12"},
      {"1\"E 1:= ' 2:=", kSuccess, "2"},
      // A false outer conditional passes over an inner one, "|" included.
      {"1\"E 1\"E 1:= | 2:= ' 3:= | 4:= ' 5:=", kSuccess, "45"},
      {"0\"E 1\"E 1:= | 2:= ' 3:= | 4:= ' 5:=", kSuccess, "235"},
      // Flow characters in text arguments of skipped commands are text.
      {"1\"E \x01\"|'\x01 ' 1:=", kSuccess, "1"},
      {"1\"E @\x01/'|/ 2:= ' 1:=", kSuccess, "1"},
      {"1\"E !'|! | 1:= '", kSuccess, "1"},
      // Iterations do not count for a conditional's scan.
      {"0\"N < | 1:= ' 2:=", kSuccess, "12"},
      // The rest of the expression stays for the next command.
      {"7+(0\"E ' 1)=", kSuccess, "8\r\n"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowCases, ConditionalErrors) {
  // clang-format off
  const FlowCase cases[] = {
      {"\"E 1:= '", kFailure, "?NAQ   No argument before \"\r\n"},
      {"1\"X 1:= '", kFailure, "?IQC   Illegal \" character\r\n"},
      {"1+\"E '", kFailure, "?IFE   ill-formed numeric expression\r\n"},
      // "|" reached in execution needs an apostrophe after it.
      {"0\"E 1:= | 2:=", kFailure, "1?MAP   Missing '\r\n"},
      // A false condition with neither "|" nor apostrophe.
      {"1\"E 1:=", kFailure, "?UTC   Unterminated command\r\n"},
      // Commands met while skipping are checked as they are passed.
      {"1\"E Fx '", kFailure, "?IFC   Illegal character \"x\" after F\r\n"},
      {"1\"E 1\"X ' '", kFailure, "?IQC   Illegal \" character\r\n"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowCases, Iterations) {
  // clang-format off
  const FlowCase cases[] = {
      {"3<1:=> 2:=", kSuccess, "1112"},
      {"0<1:=> 2:=", kSuccess, "2"},
      {"-1<1:=> 2:=", kSuccess, "2"},
      {"2<3<1:=> 2:=>", kSuccess, "11121112"},
      // A body that is not run may hold nested iterations.
      {"0<1:= 2<3:=> > 4:=", kSuccess, "4"},
      // Conditionals do not count for the iteration's scan.
      {"0<1\"E'\"> 4:=>", kSuccess, ""},
      // The condition letter of a skipped conditional is no flow character.
      {"0<1\">'> 4:=", kSuccess, "4"},
      // ";" leaves at n >= 0, ":;" at n < 0.
      {"<1:= 0; 2:=> 3:=", kSuccess, "13"},
      {"3<1:= -1; 2:=> 3:=", kSuccess, "1212123"},
      {"<1:= -1:; 2:=> 3:=", kSuccess, "13"},
      {"3<1:= 0:; 2:=> 3:=", kSuccess, "1212123"},
      // ";" leaves only the innermost iteration.
      {"2<1:= <0;> 2:=> 3:=", kSuccess, "12123"},
      // An at-sign left on ";" does not reach the skipped commands.
      {"<0@; I/x\x1b> 1:=", kSuccess, "1"},
      // Arguments left over at ">" are discarded.
      {"2<5> :=", kFailure, "?NAE   No argument before =\r\n"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowCases, IterationErrors) {
  // clang-format off
  const FlowCase cases[] = {
      {"1;", kFailure, "?SNI   ; not in iteration\r\n"},
      {">", kFailure, "?BNI   > not in iteration\r\n"},
      {"2<1:=;>", kFailure, "1?NAS   No argument before ;\r\n"},
      {"<1+;>", kFailure, "?IFE   ill-formed numeric expression\r\n"},
      {"1+<>", kFailure, "?IFE   ill-formed numeric expression\r\n"},
      // Opened and never closed: the string runs to its end, then UTC.
      {"2<1:=", kFailure, "1?UTC   Unterminated command\r\n"},
      // A body that is not run needs its ">".
      {"0<1:=", kFailure, "?UTC   Unterminated command\r\n"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowTest, ThirtyThirdOpenIterationIsPDO) {
  std::string open;
  for (int i = 0; i < 32; ++i) open += "1<";
  EXPECT_EQ(Run(open + "1:=" + std::string(32, '>')), kSuccess);
  EXPECT_EQ(TakeOutput(), "1");
  SetUp();
  EXPECT_EQ(Run(open + "1<"), kFailure);
  EXPECT_EQ(TakeOutput(), "?PDO   Push-down list overflow\r\n");
  EXPECT_EQ(g_cmd.loop_top, 31);
  // The O scan pushes the iterations it enters.
  SetUp();
  EXPECT_EQ(Run(open + "Oa\x1b <!a!"), kFailure);
  EXPECT_EQ(TakeOutput(), "?PDO   Push-down list overflow\r\n");
}

TEST_F(FlowCases, GotoAndTags) {
  // clang-format off
  const FlowCase cases[] = {
      {"Oa\x1b 1:= !a! 2:=", kSuccess, "2"},
      {"Oa\x1b 1:= !ab! 2:= !a! 3:=", kSuccess, "3"},
      // An at-sign tag with another delimiter never matches.
      {"Oa\x1b 1:= @!/a/ 2:= !a! 3:=", kSuccess, "3"},
      {"@!/a/ !a! 1:=", kSuccess, "1"},
      // Selection from a list.
      {"0Oa,b,c\x1b !a! 1:= !b! 2:= !c! 3:=", kSuccess, "123"},
      {"1Oa,b,c\x1b !a! 1:= !b! 2:= !c! 3:=", kSuccess, "23"},
      {"2Oa,b,c\x1b !a! 1:= !b! 2:= !c! 3:=", kSuccess, "3"},
      {"3Oa,b,c\x1b 9:= !a! 1:=", kSuccess, "91"},
      {"-1Oa,b,c\x1b 9:= !a! 1:=", kSuccess, "91"},
      {"1Oa,,c\x1b 9:= !a! 1:=", kSuccess, "91"},
      // Without an argument the whole list is the name.
      {"Oa,b\x1b 1:= !a! 2:= !a,b! 3:=", kSuccess, "3"},
      // Tags and comments in execution are passed over, arguments dropped.
      {"5! a comment ! :=", kFailure, "?NAE   No argument before =\r\n"},
      // The tag list is a built string: ^W makes it upper case.
      {"O^W^Wx\x1b 1:= !x! 2:= !X! 3:=", kSuccess, "3"},
      // From inside an iteration: forward within the body...
      {"3<1:= Ob\x1b 2:= !b!> 3:=", kSuccess, "1113"},
      // ...and out of it past its ">".
      {"<1:= Oout\x1b 2:=> 3:= !out! 4:=", kSuccess, "14"},
      {"2<2<1:= Oout\x1b> 2:=> !out! 3:=", kSuccess, "13"},
      // An iteration entered by O runs without a count.
      {"Oin\x1b 3< 1:= !in! 2:= 0;> 3:=", kSuccess, "23"},
      // Tags inside text arguments are text.
      {"Oa\x1b \x01!a!\x01 1:= !a! 2:=", kSuccess, "2"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowCases, GotoErrors) {
  // clang-format off
  const FlowCase cases[] = {
      {"Oa\x1b !ab!", kFailure, "?TAG   Missing tag !a!\r\n"},
      // A tag before the current iteration cannot be reached.
      {"!a! 2<1:= Oa\x1b>", kFailure, "1?TAG   Missing tag !a!\r\n"},
      // A ">" of no iteration on the way.
      {"Oa\x1b > !a!", kFailure, "?BNI   > not in iteration\r\n"},
      // The scan checks the commands it passes.
      {"Oa\x1b Fx !a!", kFailure, "?IFC   Illegal character \"x\" after F\r\n"},
      {"1+Oa\x1b !a!", kFailure, "?IFE   ill-formed numeric expression\r\n"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowTest, TagListHoldsAThousandCharacters) {
  const std::string name(1000, 't');
  EXPECT_EQ(Run("O" + name + "\x1b 1:= !" + name + "! 2:="), kSuccess);
  EXPECT_EQ(TakeOutput(), "2");
  SetUp();
  EXPECT_EQ(Run("O" + name + "u\x1b !x!"), kFailure);
  EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
}

TEST_F(FlowCases, FlowJumps) {
  // clang-format off
  const FlowCase cases[] = {
      {"0\"E 1:= F' 2:= | 3:= ' 4:=", kSuccess, "14"},
      {"0\"E 1:= F| 2:= | 3:= ' 4:=", kSuccess, "134"},
      {"1\"E 1:= | 2:= F' 3:= ' 4:=", kSuccess, "24"},
      // F| in an else part has no further "|": it goes to the apostrophe.
      {"1\"E 1:= | 2:= F| 3:= ' 4:=", kSuccess, "24"},
      // F< starts the body again without counting a pass; outside any
      // iteration it starts the string again.
      {"0Uc 2< Qc+1Uc Qc-3\"L F<' Qc:= > 9:=", kSuccess, "349"},
      {"Qc+1Uc Qc-3\"L F<' Qc:=", kSuccess, "3"},
      // F> counts the pass as the ">" would.
      {"3<1:= F> 2:=> 3:=", kSuccess, "1113"},
      {"F>", kFailure, "?BNI   > not in iteration\r\n"},
      {"0\"E 1:= F'", kFailure, "1?MAP   Missing '\r\n"},
      {"5F' ' :=", kFailure, "?NAE   No argument before =\r\n"},
  };
  // clang-format on
  Check(cases);
}

TEST_F(FlowTest, TraceShowsWhereEachSkipStopped) {
  struct Traced {
    const char* commands;
    const char* shown;
  };
  // clang-format off
  const Traced cases[] = {
      {"?1\"Exyz'?", "1\"E'?"},
      {"?1\"E9|8'?", "1\"E|8'?"},
      {"?0<12>?", "0<>?"},
      {"?<0;12>?", "<0;>?"},
      // O shows each tag it passes, the at-sign form with its "@".
      {"?Ob\x1b 12 @!/c/ !b! ?", "Ob$@!/c/!b! ?"},
  };
  // clang-format on
  for (const Traced& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), kSuccess) << c.commands;
    EXPECT_EQ(TakeOutput(), c.shown) << c.commands;
  }
}

TEST_F(FlowTest, NextCommandIsIterationExitStaysInTheString) {
  const uint8_t text[] = {'S', ';', 'x', ';'};
  InstallCommandString(text, 0, 2);  // the last ";" is not part of the string
  EXPECT_TRUE(NextCommandIsIterationExit());
  g_cmd.pointer = 1;
  EXPECT_FALSE(NextCommandIsIterationExit());
  g_cmd.pointer = 2;
  EXPECT_FALSE(NextCommandIsIterationExit());
}

}  // namespace
