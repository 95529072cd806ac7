// Numbers, operators, the radix commands and =.
#include "interpreter/expression.h"
#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "system/flags.h"

namespace {

// Types expressions as commands and reads the result from the output of =, or looks directly at
// the operand stack and the modifiers that a command string leaves behind.
class ExpressionTest : public KuvTest {};

struct TypedValue {
  const char* commands;
  const char* shown;
};

// Operators apply strictly from left to right: 2+3*4 is 5*4 = 20. Arithmetic is 32-bit and wraps,
// division truncates toward zero, and dividing by 0 gives 0. One = types decimal, two octal and
// three hexadecimal, the last two treating the number as unsigned; a colon drops the line end.
TEST_F(ExpressionTest, ReductionWithoutPrecedence) {
  // clang-format off
  const TypedValue cases[] = {
      {"2+3*4=", "20\r\n"},
      {"2*(3+4)=", "14\r\n"},
      {"7/2=", "3\r\n"},
      {"-7/2=", "-3\r\n"},
      {"-3=", "-3\r\n"},
      {"(-3)=", "-3\r\n"},
      {"2*-3=", "-6\r\n"},
      {"5-3=", "2\r\n"},
      {"5^_=", "-6\r\n"},
      {"12&10=", "8\r\n"},
      {"12#3=", "15\r\n"},
      {"2147483647+1=", "-2147483648\r\n"},
      {"1 2=", "2\r\n"},
      {"+5=", "5\r\n"},
      {"5/0=", "0\r\n"},
      {"0-2147483647-1/-1=", "-2147483648\r\n"},
      {"-1==", "37777777777\r\n"},
      {"-1===", "FFFFFFFF\r\n"},
      {"8==", "10\r\n"},
      {"255===", "FF\r\n"},
      {"0=", "0\r\n"},
      {"0==", "0\r\n"},
      {":5=", "5"},
      {"^^A=", "65\r\n"},
      {"^^a=", "97\r\n"},
      {"\x1e\x1b=", "27\r\n"},  // ^^ consumes an ESC as its character
  };
  // clang-format on
  for (const auto& c : cases) {
    // Needed for each case, since an operand left over from one, such as the 1 in "1 2=", would
    // still be on the stack for the next.
    SetUp();
    EXPECT_EQ(Run(c.commands), 0) << c.commands;
    EXPECT_EQ(TakeOutput(), c.shown) << c.commands;
  }
}

TEST_F(ExpressionTest, LeftoverOperandStaysForLaterCommands) {
  EXPECT_EQ(Run("1 2="), 0);
  EXPECT_EQ(g_cmd.expr_top, 0);  // the 1 is still there
  EXPECT_EQ(g_expr.entries[0].value, 1);
}

struct FailingExpression {
  const char* commands;
  const char* message;
};

// The message depends on what is missing: = alone finds no argument (NAE), while 5+= finds an
// operator without its right side (IFE).
TEST_F(ExpressionTest, Errors) {
  // clang-format off
  const FailingExpression cases[] = {
      {"=", "?NAE   No argument before =\r\n"},
      {")", "?NAP   No argument before )\r\n"},
      {"5+)", "?NAP   No argument before )\r\n"},
      {"5)=", "?IFE   ill-formed numeric expression\r\n"},
      {"5+=", "?IFE   ill-formed numeric expression\r\n"},
      {",", "?NAC   No argument before ,\r\n"},
      {"^_", "?NAB   No argument before ^_ \r\n"},
      {"5+^_", "?NAB   No argument before ^_ \r\n"},
      {"9^R", "?IRA   Illegal radix argument to ^R\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), -1) << c.commands;
    EXPECT_EQ(TakeOutput(), c.message) << c.commands;
  }
}

TEST_F(ExpressionTest, SixtyFifthEntryOverflows) {
  std::string commands;
  // The blank ends each number, so every "1" takes an entry of its own.
  for (int i = 0; i < 65; ++i) commands += "1 ";
  EXPECT_EQ(Run(commands), -1);
  EXPECT_EQ(TakeOutput(), "?PDO   Push-down list overflow\r\n");
  // The top is an index, so 63 means 64 entries are in use and the refused one was not stored.
  EXPECT_EQ(g_cmd.expr_top, 63);
}

TEST_F(ExpressionTest, TakingFromAnEmptyStackFailsSafely) {
  EXPECT_EQ(g_cmd.expr_top, -1);
  EXPECT_EQ(TakeNumber(), -1);
  EXPECT_EQ(TakeOutput(), "?IFE   ill-formed numeric expression\r\n");
  // The top must stay at -1, its value for an empty stack, or the next push would land below the
  // first entry.
  EXPECT_EQ(g_cmd.expr_top, -1);
}

// The radix outlasts a command string: after ^O, the 8 in "18" is no longer a digit.
TEST_F(ExpressionTest, Radixes) {
  EXPECT_EQ(Run("^O17="), 0);
  EXPECT_EQ(TakeOutput(), "15\r\n");
  EXPECT_EQ(Run("18"), -1);
  EXPECT_EQ(TakeOutput(), "?ILN   Illegal number\r\n");
  // ^D comes first so that the 16 is read in decimal; in octal it would be 14.
  EXPECT_EQ(Run("^D16^R0FF="), 0);
  EXPECT_EQ(TakeOutput(), "255\r\n");
  EXPECT_EQ(Run("0ff="), 0);  // hexadecimal digits in either case
  EXPECT_EQ(TakeOutput(), "255\r\n");
  EXPECT_EQ(Run("10^R^R="), 0);  // 10 read in radix 16 is sixteen
  EXPECT_EQ(TakeOutput(), "16\r\n");
  EXPECT_EQ(Run("^D^R="), 0);
  EXPECT_EQ(TakeOutput(), "10\r\n");
}

// Nothing here uses up the modifiers, so they can be seen after Run, and each Run starts with
// none. A second colon replaces the single-colon bit, and a third sets it again beside the double
// one.
TEST_F(ExpressionTest, Modifiers) {
  EXPECT_EQ(Run(":"), 0);
  EXPECT_EQ(g_cmd.modifiers, kColon);
  EXPECT_EQ(Run("::"), 0);
  EXPECT_EQ(g_cmd.modifiers, kDoubleColon);
  EXPECT_EQ(Run(":::"), 0);
  EXPECT_EQ(g_cmd.modifiers, kDoubleColon | kColon);
  EXPECT_EQ(Run("@"), 0);
  EXPECT_EQ(g_cmd.modifiers, kAtSign);
  EXPECT_EQ(Run("3,4"), 0);
  EXPECT_EQ(g_cmd.modifiers, kPairPresent);
  // The first number of a pair is moved off the stack to m_argument; only the second remains
  // there.
  EXPECT_EQ(g_expr.m_argument, 3);
  EXPECT_EQ(g_expr.entries[g_cmd.expr_top].value, 4);
}

// The smallest number cannot be negated in 32 bits, yet its decimal digits must come out right. In
// octal it is shown unsigned, as 2^31.
TEST_F(ExpressionTest, FormatNumberExtremes) {
  FormatNumber(INT32_MIN, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_number_area.digits), g_number_area.length), "-2147483648");
  FormatNumber(INT32_MIN, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_number_area.digits), g_number_area.length), "20000000000");
}

// With a pair, m names the bits to clear and n those to set: 9 with 8,2 becomes 1 and then 3. A
// single number replaces the flag and keeps its low 16 bits, 70000 - 65536 = 4464.
TEST_F(ExpressionTest, FlagPairForms) {
  struct Case {
    int16_t before;
    const char* commands;
    int16_t after;
  };
  // clang-format off
  const Case cases[] = {
      {9, "8,2ED", 3}, {1, "0,4ED", 5}, {5, "4,0ED", 1}, {5, "0,0ED", 5}, {5, "70000ED", 4464},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    g_flags.ed = c.before;
    EXPECT_EQ(Run(c.commands), 0) << c.commands;
    EXPECT_EQ(g_flags.ed, c.after) << c.commands;
    // The command must use up its arguments, so that neither the pair mark nor an operand reaches
    // the next one.
    EXPECT_EQ(g_cmd.modifiers, 0);
    EXPECT_EQ(g_cmd.expr_top, g_cmd.expr_base);
  }
}

}  // namespace
