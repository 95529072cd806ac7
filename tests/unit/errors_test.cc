// Error messages, verbosity and the failed-command display.
#include "interpreter/errors.h"

#include <cerrno>

#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "system/flags.h"

namespace {

// Calls the reporting functions directly, or makes a typed command fail, and compares the exact
// text that reaches the output. TakeOutput also empties what it returns, so each comparison covers
// only what was typed since the last one.
class ErrorsTest : public KuvTest {};

// The odd capitals and the blank at the end of NAB are part of the expected text. ErrorText
// returns the raw entry, with the %s in TAG still unfilled.
TEST_F(ErrorsTest, TableTextsKeepTheirExactForm) {
  EXPECT_EQ(ErrorText(Err::ARG), "ARG   Improper arguments");
  EXPECT_EQ(ErrorText(Err::NAB), "NAB   No argument before ^_ ");
  EXPECT_EQ(ErrorText(Err::IQC), "IQC   Illegal \" character");
  EXPECT_EQ(ErrorText(Err::TAG), "TAG   Missing tag !%s!");
  EXPECT_EQ(ErrorText(Err::UWL), "UWL   unable to write line to output file");
  // Walks the whole table, so a newly added code is checked for its explanation as well.
  for (int code = 0; code < kErrorCount; ++code) {
    const Err err = static_cast<Err>(code);
    const int lines = ErrorExplanationLineCount(err);
    // The system codes SYS to UWL have no explanation.
    if (code <= static_cast<int>(Err::IFE) || code > static_cast<int>(Err::UWL)) {
      EXPECT_GE(lines, 1) << ErrorText(err);
      EXPECT_LE(lines, 9) << ErrorText(err);
    } else {
      EXPECT_EQ(lines, 0) << ErrorText(err);
    }
  }
  EXPECT_EQ(ErrorExplanationLineCount(Err::SRH), 9);
  EXPECT_EQ(ErrorExplanationLineCount(Err::POP), 5);
  // This line begins in mid-sentence: explanation lines are counted from 0.
  EXPECT_EQ(ErrorExplanationLine(Err::IFE, 1), "sense.  For example, 5+ isn't a complete expression.");
}

TEST_F(ErrorsTest, ArgumentsAreRendered) {
  // The text holds a NUL, which is why it is passed as a pair of pointers. Common controls show by
  // name, others as a caret and the code plus 64 (1 gives <^A>, 30 gives <^^>), and 127 and 233 in
  // hexadecimal.
  const uint8_t text[] = {'a', 27, 0, 9, 10, 11, 12, 13, 1, 30, 127, 233, '~'};
  ReportErrorWithText(Err::SRH, text, text + sizeof text);
  EXPECT_EQ(TakeOutput(), "?SRH   Search failure \"a<ESC><NUL><TAB><LF><VT><FF><CR><^A><^^>[7F][E9]~\"\r\n");
  ReportErrorWithString(Err::POP, "m,nX");
  EXPECT_EQ(TakeOutput(), "?POP   Attempt to move pointer off page with \"m,nX\"\r\n");
  ReportErrorWithString(Err::UFI, "notes.txt");
  EXPECT_EQ(TakeOutput(), "?UFI   unable to open file notes.txt for input\r\n");
  // A text without a marker ignores the argument.
  ReportErrorWithCharacter(Err::MEM, 'x');
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(g_error_state.last_code, static_cast<int>(Err::MEM));
}

// Level 1 types the code alone, 0 and 2 add the text, and 3 adds the explanation and an empty
// line. That empty line comes even for UCO, which has no explanation.
TEST_F(ErrorsTest, VerbosityLevels) {
  struct Case {
    int16_t eh;
    Err code;
    const char* shown;
  };
  // clang-format off
  const Case cases[] = {
      {0, Err::ARG, "?ARG   Improper arguments\r\n"},
      {2, Err::ARG, "?ARG   Improper arguments\r\n"},
      {1, Err::ARG, "?ARG\r\n"},
      {3, Err::ARG, "?ARG   Improper arguments\r\nThree arguments are given (a,b,c or H,c).\r\n\r\n"},
      {3, Err::UCO, "?UCO   unable to close output file\r\n\r\n"},
      {3, Err::DTB,
       "?DTB   Delete too big\r\nAn nD command has been attempted which is not contained\r\n"
       "within the current page.\r\n\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Starts each case afresh; the level is set afterwards so that the reset cannot undo it.
    SetUp();
    g_flags.eh = c.eh;
    ReportError(c.code);
    EXPECT_EQ(TakeOutput(), c.shown) << c.eh;
  }
}

// The value 4 adds the failed command to the level, so 5EH means level 1 plus the command. The
// display ends in "?" and shows ESC as "$"; the illegal character itself is left out of it.
TEST_F(ErrorsTest, FailedCommandShownWithEh4) {
  EXPECT_EQ(Run("4EH"), 0);
  EXPECT_EQ(Run("1 `"), -1);
  EXPECT_EQ(TakeOutput(), "?ILL   Illegal command \"`\"\r\n1 ?\r\n");
  // Verbosity 1 with the command: an unterminated ^A fails on the last ESC.
  EXPECT_EQ(Run("5EH1 \x01" "ab"), -1);
  EXPECT_EQ(TakeOutput(), "?UTC\r\n5EH1 ^Aab$?\r\n");
}

TEST_F(ErrorsTest, SystemErrorUsesTheOperatingSystemText) {
  // Set right before the report, since library calls in between may change errno.
  errno = ENOENT;
  ReportSystemError();
  EXPECT_EQ(TakeOutput(), "?SYS   No such file or directory\r\n");
  errno = 0;
  ReportSystemError();
  EXPECT_EQ(TakeOutput(), "?SYS   ???\r\n");
}

TEST_F(ErrorsTest, UnterminatedDependsOnTheMacroLevel) {
  ReportUnterminated();
  EXPECT_EQ(TakeOutput(), "?UTC   Unterminated command\r\n");
  // Any level above the outermost would do; it is what turns UTC into UTM.
  g_cmd.macro_level = 2;
  ReportUnterminated();
  EXPECT_EQ(TakeOutput(), "?UTM   Unterminated macro\r\n");
}

TEST_F(ErrorsTest, LongArgumentIsNeverWrittenPastTheBuffer) {
  std::string huge(20000, 'x');
  ReportErrorWithString(Err::SRH, huge);
  const std::string shown = TakeOutput();
  // The first 22 characters end just before the opening quote. The size limits below accept the
  // argument either in full or shortened.
  EXPECT_EQ(shown.substr(0, 22), "?SRH   Search failure ");
  EXPECT_GT(shown.size(), 4096u);
  EXPECT_LT(shown.size(), 30000u);
}

// The value has to be -1 because 0 is itself a valid error code.
TEST_F(ErrorsTest, NoErrorBeforeTheFirst) { EXPECT_EQ(g_error_state.last_code, -1); }

}  // namespace
