// Reading command strings: echo, the editing keys, the input states, the
// immediate commands, VT200 sequences and the buffer limit.
#include "terminal/command_input.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "execution/loop.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "kuv_test.h"
#include "platform/console.h"
#include "platform/test_hooks.h"
#include "system/flags.h"
#include "terminal/history.h"
#include "text/edit_buffer.h"
#include "text/qregisters.h"

namespace {

// The start-up ET without the BS/DEL exchange, so that the keys in the
// cases below are the codes the reader sees.
constexpr int kScopeEt = 6150 & ~2048;
constexpr int kHardCopyEt = kScopeEt & ~2;
constexpr int kVt200Et = kScopeEt | 16384 | 8192;

const std::string kNoHelpOnMe = "\r\nNo help on \"ME\": HELP INDEX lists the commands\r\n";

const std::string kExplanation =
    "\r\n\n\tInvalid escape sequence.\r\n\n"
    "\tThe 16384 bit of the ET flag is set,  which means\r\n"
    "\tthat you are in VT200 mode.  In this mode,  the\r\n"
    "\tescape character is not used to terminate commands.\r\n"
    "\tIt is used to introduce escape sequences.  This\r\n"
    "\tallows the function keys to take on meanings.  The\r\n"
    "\taccent grave (~) character is the command terminator.\r\n"
    "\tIf you want to turn off VT200 mode,  say 16384,0ET``\r\n"
    "\tNote that the recognition of accent grave as a\r\n"
    "\tcommand terminator is controlled by the 8192 bit\r\n"
    "\tof the ET flag,  separate from the VT200 bit.\r\n\n"
    "\tThere may be a part of the unrecognized escape\r\n"
    "\tsequence in the command string.  The last line of\r\n"
    "\tthe command string is shown to help you recover.\r\n";

class CommandInputTest : public KuvTest {
 protected:
  // Types the keys and reads one command string. The string read, or
  // nothing when the program ended (exit_status_ then holds the status).
  std::optional<std::string> Read(std::string_view keys) {
    QueueKeys(keys);
    try {
      ReadCommandString();
    } catch (const ProcessExit& e) {
      exit_status_ = e.status;
      return std::nullopt;
    }
    EXPECT_EQ(g_cmd.text, g_command_buffer.data);
    EXPECT_EQ(g_cmd.start, 0);
    return std::string(reinterpret_cast<const char*>(g_command_buffer.data),
                       static_cast<size_t>(g_cmd.end + 1));
  }

  // Makes text the previous command string, as the loop leaves it.
  void SetPreviousString(std::string_view text) {
    std::memcpy(g_command_buffer.data, text.data(), text.size());
    InstallCommandString(g_command_buffer.data, 0, static_cast<int32_t>(text.size()) - 1);
  }

  // Fills the edit buffer and puts the pointer at position dot.
  void SetBuffer(std::string_view text, int32_t dot) {
    ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              kSuccess);
    MovePointerBy(dot - BufferPointer());
  }

  static QRegister& Register(char name) {
    const int index = name <= '9' ? name - '0' : 10 + (name - 'A');
    return g_registers.records[index];
  }
  static std::string Text(const QRegister& reg) {
    return reg.length == 0 ? std::string()
                           : std::string(reinterpret_cast<const char*>(RegisterBytes(reg)),
                                         static_cast<size_t>(reg.length));
  }
};

struct ReadCase {
  const char* name;
  int et;
  std::string keys;
  std::string shown;      // everything written, the prompt included
  std::string stored;     // the command string read
  bool terminal = false;  // the keys come from a terminal, not a pipe
};

// Each case ends its string; what the screen shows and what the buffer
// holds are both checked.
// clang-format off
const ReadCase kReadCases[] = {
    {"EmptyString", kScopeEt, "\x1b\x1b", "*$$\r\n", "\x1b\x1b"},
    {"EnterStoresCrLf", kScopeEt, "ab\r\x1b\x1b", "*ab\r\n$$\r\n", "ab\r\n\x1b\x1b"},
    {"LowerCaseKept", kScopeEt, "abc\x1b\x1b", "*abc$$\r\n", "abc\x1b\x1b"},
    {"LowerCaseRaised", kScopeEt & ~4, "abc\x1b\x1b", "*ABC$$\r\n", "ABC\x1b\x1b"},
    {"ControlShownWithCaret", kScopeEt, "\x01\x1e\x1b\x1b", "*^A^^$$\r\n", "\x01\x1e\x1b\x1b"},
    {"PageBreaksShowFiveLines", kScopeEt, "\x0b\x0c\x1b\x1b", "*\r\n\n\n\n\n\r\n\n\n\n\n$$\r\n",
     "\x0b\x0c\x1b\x1b"},
    {"BackspaceInsideStored", kScopeEt, "a\x08\x1b\x1b", "*a\x08$$\r\n", "a\x08\x1b\x1b"},
    {"LineFeedInsideStored", kScopeEt, "a\n\x1b\x1b", "*a\n$$\r\n", "a\n\x1b\x1b"},
    {"EightBitSentAsTyped", kScopeEt, "\xe9\x1b\x1b", "*\xe9$$\r\n", "\xe9\x1b\x1b"},
    {"EscapeThenOtherKeyIsNotEnd", kScopeEt, "a\x1b" "b\x1b\x1b", "*a$b$$\r\n",
     "a\x1b" "b\x1b\x1b"},
    // ^G and what follows it.
    {"BellBellErasesAll", kScopeEt, "ab\x07\x07" "c\x1b\x1b", "*ab\a^G\a^G\n\r*c$$\r\n",
     "c\x1b\x1b"},
    {"BellThenKeyStaysInString", kScopeEt, "\x07x\x1b\x1b", "*\a^Gx$$\r\n", "\x07x\x1b\x1b"},
    {"BellStarRetypesString", kScopeEt, "ab\rcd\x07*e\x1b\x1b",
     "*ab\r\ncd\a^G*\n\r*ab\r\ncde$$\r\n", "ab\r\ncde\x1b\x1b"},
    {"BellSpaceRetypesLine", kScopeEt, "ab\rcd\x07 e\x1b\x1b", "*ab\r\ncd\a^G\r\ncde$$\r\n",
     "ab\r\ncde\x1b\x1b"},
    {"BellSpaceOnFirstLineShowsPrompt", kScopeEt, "ab\x07 \x1b\x1b", "*ab\a^G\r\n*ab$$\r\n",
     "ab\x1b\x1b"},
    {"BellThenEscapeCounts", kScopeEt, "\x1b\x07\x1b\x1b", "*$\a^G$$\r\n", "\x1b\x07\x1b\x1b"},
    // ^U.
    {"EraseLineScope", kScopeEt, "ab\rcd\x15x\x1b\x1b", "*ab\r\ncd\r\x1b[Kx$$\r\n",
     "ab\r\nx\x1b\x1b"},
    {"EraseLineHardCopy", kHardCopyEt, "ab\rcd\x15x\x1b\x1b", "*ab\r\ncd\r\nx$$\r\n",
     "ab\r\nx\x1b\x1b"},
    {"EraseFirstLineShowsPrompt", kScopeEt, "ab\x15x\x1b\x1b", "*ab\r\x1b[K*x$$\r\n",
     "x\x1b\x1b"},
    // ^C and ^Z that do not end the program.
    {"ControlCEmpties", kScopeEt, "ab\x03x\x1b\x1b", "*ab^C\n\r*x$$\r\n", "x\x1b\x1b"},
    {"ControlCKeyControlC", kScopeEt, "\x03x\x03y\x1b\x1b", "*^C\n\r*x^C\n\r*y$$\r\n",
     "y\x1b\x1b"},
    {"ControlZKeptWhenBroken", kScopeEt, "\x1a\x1ax\x1a\x1b\x1b", "*^Z^Zx^Z$$\r\n",
     "\x1a\x1ax\x1a\x1b\x1b"},
    // The accent grave.
    {"GraveOrdinary", kScopeEt, "`\x1b\x1b", "*`$$\r\n", "`\x1b\x1b"},
    {"GraveTerminates", kScopeEt | 8192, "1`\x1b", "*1`$\r\n", "1\x1b\x1b"},
    // Rubout on a hard-copy terminal echoes what goes.
    {"RuboutHardCopy", kHardCopyEt, "ab\x7f\x1b\x1b", "*abb$$\r\n", "a\x1b\x1b"},
    {"RuboutHardCopyControl", kHardCopyEt, "\x01\x7f\x1b\x1b", "*^A^A$$\r\n", "\x1b\x1b"},
    // Rubout on a scope erases as the character was shown.
    {"RuboutScopePrintable", kScopeEt, "ab\x7f\x1b\x1b", "*ab\b \b$$\r\n", "a\x1b\x1b"},
    {"RuboutScopeEscape", kScopeEt, "a\x1b\x7f\x1b\x1b", "*a$\b \b$$\r\n", "a\x1b\x1b"},
    {"RuboutScopeControl", kScopeEt, "\x01\x7f\x1b\x1b", "*^A\b \b\b \b$$\r\n", "\x1b\x1b"},
    // A line feed left the cursor on the next line: up, and the line again.
    {"RuboutScopeLineFeedThenReturn", kScopeEt, "a\r\x7f\x7f\x1b\x1b",
     "*a\r\n\x1b[A\r\x1b[K*a\r\r\x1b[K*a$$\r\n", "a\x1b\x1b"},
    {"RuboutScopeLineFeedShowsLineBefore", kScopeEt, "ab\ncd\n\x7f\x1b\x1b",
     "*ab\ncd\n\x1b[A\r\x1b[Kcd$$\r\n", "ab\ncd\x1b\x1b"},
    {"RuboutScopeTabRetypesLine", kScopeEt, "x\ny\t\x7f\x1b\x1b", "*x\ny\t\r\x1b[Ky$$\r\n",
     "x\ny\x1b\x1b"},
    {"RuboutScopePageBreak", kScopeEt, "a\x0b\x7f\x1b\x1b",
     "*a\r\n\n\n\n\n\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\r\x1b[K*a$$\r\n", "a\x1b\x1b"},
    {"RuboutLeavesAfterEscape", kScopeEt, "\x1b\x7f\x1b\x1b", "*$\b \b$$\r\n", "\x1b\x1b"},
    {"RuboutOfEmptyString", kScopeEt, "a\x7f\x7f\x1b\x1b", "*a\b \b\n\r*$$\r\n", "\x1b\x1b"},
    // The start-up ET exchanges the keys: backspace rubs out.
    {"BackspaceKeyRubsOut", 6150, "ab\x08\x1b\x1b", "*ab\b \b$$\r\n", "a\x1b\x1b"},
    // A whole UTF-8 character is rubbed out, over as many columns as it took.
    {"RuboutUtf8Character", kScopeEt, "a\xc3\xa9\x7f\x1b\x1b", "*a\xc3\xa9\b \b$$\r\n",
     "a\x1b\x1b"},
    {"RuboutUtf8FourBytes", kScopeEt, "\xf0\x9f\x98\x80\x7f\x1b\x1b",
     "*\xf0\x9f\x98\x80\b \b$$\r\n", "\x1b\x1b"},
    {"RuboutUtf8WideCharacter", kScopeEt, "a\xe4\xb8\xad\x7f\x1b\x1b",
     "*a\xe4\xb8\xad\b\b  \b\b$$\r\n", "a\x1b\x1b"},
    {"RuboutUtf8CombiningMarkRetypesLine", kScopeEt, "x\ne\xcc\x81\x7f\x1b\x1b",
     "*x\ne\xcc\x81\r\x1b[Ke$$\r\n", "x\ne\x1b\x1b"},
    {"RuboutUtf8HardCopyEchoesIt", kHardCopyEt, "\xc3\xa9\x7f\x1b\x1b",
     "*\xc3\xa9\xc3\xa9$$\r\n", "\x1b\x1b"},
    // Bytes that are no whole, valid sequence go one at a time.
    {"RuboutStrayContinuation", kScopeEt, "\xc3\xa9\xa9\x7f\x1b\x1b",
     "*\xc3\xa9\xa9\b \b$$\r\n", "\xc3\xa9\x1b\x1b"},
    {"RuboutOverlongForm", kScopeEt, "\xc0\x80\x7f\x1b\x1b", "*\xc0\x80\b \b$$\r\n",
     "\xc0\x1b\x1b"},
    {"RuboutSurrogate", kScopeEt, "\xed\xa0\x80\x7f\x1b\x1b", "*\xed\xa0\x80\b \b$$\r\n",
     "\xed\xa0\x1b\x1b"},
    {"RuboutCutSequence", kScopeEt, "\xe4\xb8\x7f\x1b\x1b", "*\xe4\xb8\b \b$$\r\n",
     "\xe4\x1b\x1b"},
    // On a terminal Enter stores a line feed alone and the screen goes on
    // at the start of the next line.
    {"TerminalEnterStoresLineFeed", 6150, "ab\rcd\x1b\x1b", "*ab\r\ncd$$\r\n",
     "ab\ncd\x1b\x1b", true},
    {"TerminalEnterRubbedOutAtOnce", 6150, "ab\r\x7f" "c\x1b\x1b",
     "*ab\r\n\x1b[A\r\x1b[K*abc$$\r\n", "abc\x1b\x1b", true},
    // The Delete key (a backspace with the start-up ET) rubs out as well.
    {"TerminalDeleteKeyRubsOut", 6150, "12\x1b[3~3=\x1b\x1b", "*12\b \b3=$$\r\n",
     "13=\x1b\x1b", true},
    {"TerminalBackspaceWithoutExchangeRubsOut", kScopeEt, "12\x7f\x1b\x1b", "*12\b \b$$\r\n",
     "1\x1b\x1b", true},

    // The help request.
    {"HelpAnswersAndPromptsAgain", kHardCopyEt, "help me\rx\x1b\x1b",
     "*help me\r" + kNoHelpOnMe + "*x$$\r\n", "x\x1b\x1b"},
    {"TerminalHelpAtTheFirstEnter", 6150, "help me\rx\x1b\x1b",
     "*help me\r" + kNoHelpOnMe + "*x$$\r\n", "x\x1b\x1b", true},
    {"TerminalHelpAfterEnterRubbedOut", 6150, "h\r\x7f" "elp me\rx\x1b\x1b",
     "*h\r\n\x1b[A\r\x1b[K*help me\r" + kNoHelpOnMe + "*x$$\r\n", "x\x1b\x1b", true},
    {"TerminalHelpOnlyOnFirstLine", 6150, "a\rhelp\r\x1b\x1b", "*a\r\nhelp\r\n$$\r\n",
     "a\nhelp\n\x1b\x1b", true},
    // HELP ended by ESC ESC asks too, with the topic on one line and no
    // ESC but the two at its end; otherwise the string runs.
    {"HelpEndedByEscapes", kHardCopyEt, "help me\x1b\x1bx\x1b\x1b",
     "*help me$$" + kNoHelpOnMe + "*x$$\r\n", "x\x1b\x1b"},
    {"TerminalHelpEndedByEscapes", 6150, "HELP me\x1b\x1bx\x1b\x1b",
     "*HELP me$$" + kNoHelpOnMe + "*x$$\r\n", "x\x1b\x1b", true},
    {"HelpEndedByAccentGraves", kScopeEt | 8192, "HELP me``x``",
     "*HELP me``" + kNoHelpOnMe + "*x``\r\n", "x\x1b\x1b"},
    {"HelpWithAnEscapeInsideRuns", kScopeEt, "HELP\x1bme\x1b\x1b", "*HELP$me$$\r\n",
     "HELP\x1bme\x1b\x1b"},
    {"HelpOverALineFeedRuns", kScopeEt, "HELP\nme\x1b\x1b", "*HELP\nme$$\r\n",
     "HELP\nme\x1b\x1b"},
    {"HelpOnlyAtStart", kScopeEt, "xhelp\r\x1b\x1b", "*xhelp\r\n$$\r\n", "xhelp\r\n\x1b\x1b"},
    {"HelpOnlyOnFirstLine", kScopeEt, "a\rhelp\r\x1b\x1b", "*a\r\nhelp\r\n$$\r\n",
     "a\r\nhelp\r\n\x1b\x1b"},
    // VT200 mode.
    {"Vt200Backspace", kVt200Et, "a\x1b[24~``", "*a``\r\n", "a\x08\x1b\x1b"},
    {"Vt200LineFeedIsNotImmediate", kVt200Et, "\x1b[25~``", "*``\r\n", "\n\x1b\x1b"},
    {"Vt200SequenceKeepsState", kVt200Et, "`\x1b[24~`", "*``\r\n", "\x1b\x08\x1b"},
    {"Vt200Invalid", kVt200Et, "ab\x1bxc``", "*ab" + kExplanation + "\r\n*abc``\r\n",
     "abc\x1b\x1b"},
    {"Vt200InvalidLaterKeysArrive", kVt200Et, "a\rb\x1b[3~``",
     "*a\r\nb" + kExplanation + "\r\nb~``\r\n", "a\r\nb~\x1b\x1b"},
};
// clang-format on

// Cases print as their names in test listings.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadCaseTest : public CommandInputTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCaseTest, ShowsAndStores) {
  const ReadCase& c = GetParam();
  g_flags.et = c.et;
  g_console.input_is_terminal = c.terminal;
  EXPECT_EQ(Read(c.keys), c.stored);
  EXPECT_EQ(TakeOutput(), c.shown);
  EXPECT_TRUE(g_fake.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadCaseTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct ExitCase {
  const char* name;
  int et;
  std::string keys;
  std::string shown;
  int status;
};

// clang-format off
const ExitCase kExitCases[] = {
    {"TwoControlC", kScopeEt, "ab\x03\x03", "*ab^C\n\r*^C", 0},
    {"ThreeControlZ", kScopeEt, "a\x1a\x1a\x1a", "*a^Z^Z^Z", 0},
    // Keys that end inside a string lose it, which is told; blanks are no string.
    {"EndOfInputInsideAString", kScopeEt, "ab", "*ab\r\n?The keys ended inside a command string; it was not run\r\n", 1},
    {"EndOfInputAfterBlanks", kScopeEt, " \t\n", "* \t\n", 0},
    // In VT200 mode without the accent grave bit no key ends a string.
    {"Vt200NothingTerminates", kScopeEt | 16384, "`\x1b[24~\x03\x03", "*`^C\n\r*^C", 0},
    {"Overflow", kScopeEt, std::string(kCommandBufferSize, ' '),
     "*" + std::string(kCommandBufferSize, ' ') + "command buffer overflow\r\n", 1},
};
// clang-format on

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitCaseTest : public CommandInputTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCaseTest, EndsTheProgram) {
  const ExitCase& c = GetParam();
  g_flags.et = c.et;
  EXPECT_EQ(Read(c.keys), std::nullopt);
  EXPECT_EQ(exit_status_, c.status);
  EXPECT_EQ(TakeOutput(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitCaseTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CommandInputTest, StringFillingTheBufferExactlyIsAccepted) {
  g_flags.et = kScopeEt;
  const std::string full = std::string(kCommandBufferSize - 2, ' ') + "\x1b\x1b";
  EXPECT_EQ(Read(full), full);
  // Rubbing out keeps room: the buffer limit counts what is stored.
  const std::string with_rubout = "x\x7f" + full;
  EXPECT_EQ(Read(with_rubout), full);
}

TEST_F(CommandInputTest, PromptKeysBeforeTheFirstCharacter) {
  g_flags.et = kScopeEt;
  // ^U and DEL re-show the prompt; "/" and "?" are ordinary without an error.
  EXPECT_EQ(Read("\x15\x7f/?\x1b\x1b"), "/?\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "*\r*\r*/?$$\r\n");
}

TEST_F(CommandInputTest, QuestionMarkAndSlashAfterAFailure) {
  EXPECT_EQ(Run("1=E1"), kFailure);
  TakeOutput();
  std::string help = "\r\n";
  for (int i = 0; i < ErrorExplanationLineCount(Err::IEC); ++i) {
    help += std::string(ErrorExplanationLine(Err::IEC, i)) + "\r\n";
  }
  ASSERT_GT(help.size(), 2u);
  // The failed string up to the failing command, the explanation, and both
  // keys act again until a key starts the new string.
  EXPECT_EQ(Read("?/?x?\x1b\x1b"), "x?\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "*?1=E?\r\n*/" + help + "*?1=E?\r\n*x?$$\r\n");
  EXPECT_EQ(g_error_state.last_code, -1);
  // The next prompt has forgotten the error.
  EXPECT_EQ(Read("?\x1b\x1b"), "?\x1b\x1b");
}

TEST_F(CommandInputTest, StarSavesThePreviousString) {
  g_flags.et = kScopeEt;
  SetPreviousString("1UA\x1b\x1b");
  Register('A').number = 7;
  EXPECT_EQ(Read("*a\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "**a\r\n*$$\r\n");
  EXPECT_EQ(Text(Register('A')), "1UA\x1b\x1b");
  EXPECT_EQ(Register('A').number, 7);
  // A local name takes the dot and one more key.
  SetPreviousString("T\x1b\x1b");
  EXPECT_EQ(Read("*.b\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "**.b\r\n*$$\r\n");
  EXPECT_EQ(Text(g_registers.records[kFirstLocalRecord + 11]), "T\x1b\x1b");
  // Before any string has run the register is emptied.
  InstallCommandString(g_command_buffer.data, 0, -1);
  EXPECT_EQ(Read("*A\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(Text(Register('A')), "");
  EXPECT_EQ(Register('A').number, 7);
}

TEST_F(CommandInputTest, StarFailuresAndCancels) {
  g_flags.et = kHardCopyEt;
  SetPreviousString("HT\x1b\x1b");
  // An illegal name: IQN, the prompt again, and "?" then explains it.
  EXPECT_EQ(Read("*!\x1b\x1b"), "\x1b\x1b");
  const std::string shown = TakeOutput();
  EXPECT_EQ(shown.substr(0, 8), "**!?IQN ");
  EXPECT_EQ(shown.substr(shown.size() - 5), "*$$\r\n");
  // DEL, ^U and BS cancel; so does a carriage return, whose line feed then
  // is the immediate line feed.
  EXPECT_EQ(Read("*\x7f*\x15*\x08*\r\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "**\r**\r**\r****$$\r\n");
  // No memory for the text: MEM, and the register stays empty.
  ASSERT_EQ(AppendRegisterText(Register('B'), reinterpret_cast<const uint8_t*>("old"), 3), kSuccess);
  ZFailAllocationAfter(1);
  EXPECT_EQ(Read("*B\x1b\x1b"), "\x1b\x1b");
  ZFailAllocationAfter(0);
  EXPECT_NE(TakeOutput().find("?MEM"), std::string::npos);
  EXPECT_EQ(Text(Register('B')), "");
  // Ctrl-C after the "*" is the first key of the string.
  EXPECT_EQ(Read("*\x03x\x1b\x1b"), "x\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "**^C\n\r*x$$\r\n");
  EXPECT_EQ(g_interrupt_flag, 0);
}

struct LineMoveCase {
  const char* name;
  int et;
  int16_t ev;
  int key;
  int32_t dot_before;
  int32_t dot_after;
  std::string shown;
};

// clang-format off
const LineMoveCase kLineMoveCases[] = {
    {"LineFeedShowsNextLine", kHardCopyEt, 0, '\n', 1, 4, "*two\n*"},
    {"BackspaceShowsPreviousLine", kHardCopyEt, 0, 8, 9, 4, "*two\n*"},
    {"BackspaceOnFirstLineGoesToItsStart", kHardCopyEt, 0, 8, 2, 0, "*one\n*"},
    {"LineFeedAtEndShowsNothing", kHardCopyEt, 0, '\n', 13, 13, "**"},
    {"ScopeBlanksTheLineFirst", kScopeEt, 0, '\n', 0, 4, "*\r\x1b[Ktwo\n*"},
};
// clang-format on

void PrintTo(const LineMoveCase& c, std::ostream* os) { *os << c.name; }

class LineMoveTest : public CommandInputTest, public ::testing::WithParamInterface<LineMoveCase> {};

TEST_P(LineMoveTest, MovesAndShows) {
  const LineMoveCase& c = GetParam();
  g_flags.et = c.et;
  g_flags.ev = c.ev;
  SetBuffer("one\ntwo\nthree", c.dot_before);
  std::string keys(1, static_cast<char>(c.key));
  EXPECT_EQ(Read(keys + "\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(BufferPointer(), c.dot_after);
  EXPECT_EQ(TakeOutput(), c.shown + "$$\r\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, LineMoveTest, ::testing::ValuesIn(kLineMoveCases),
                         [](const auto& test) { return std::string(test.param.name); });

// On a terminal the keys that begin a string act as on a pipe: Enter there
// is the immediate line feed, the Delete key the immediate backspace.
TEST_F(CommandInputTest, TerminalEnterAndDeleteAtTheStartMoveByLines) {
  g_console.input_is_terminal = true;
  g_flags.et = 6150 & ~2;
  SetBuffer("one\ntwo\nthree", 1);
  EXPECT_EQ(Read("\r\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "*\rtwo\n*$$\r\n");
  EXPECT_EQ(BufferPointer(), 4);
  EXPECT_EQ(Read("\x1b[3~\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "*one\n*$$\r\n");
  EXPECT_EQ(BufferPointer(), 0);
  // An Enter at the start counts as no line of the string: HELP still asks.
  EXPECT_EQ(Read("\rHELP me\r\x1b\x1b"), "\x1b\x1b");
  EXPECT_NE(TakeOutput().find("HELP me\r" + kNoHelpOnMe + "*"), std::string::npos);
}

// In a text whose lines end in CR LF, Enter on a terminal stores CR LF, and
// one rubout takes both back; at the start it is still the immediate line
// feed. In other texts Enter stores a line feed alone.
TEST_F(CommandInputTest, EnterStoresTheLineEndsOfTheText) {
  g_console.input_is_terminal = true;
  g_flags.et = 6150;
  EXPECT_EQ(Read("a\rb\x1b\x1b"), "a\nb\x1b\x1b");
  g_enter_line_end = EnterLineEnd::kCrLf;
  EXPECT_EQ(Read("a\rb\rc\x1b\x1b"), "a\r\nb\r\nc\x1b\x1b");
  TakeOutput();
  EXPECT_EQ(Read("a\r\x7f" "b\x1b\x1b"), "ab\x1b\x1b");
  SetBuffer("one\r\ntwo", 0);
  EXPECT_EQ(Read("\r\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(BufferPointer(), 5);
}

// Up and Down at a terminal's prompt: the string becomes an earlier one, as
// if typed; at either end of the history the bell rings.
struct RecallCase {
  const char* name;
  int et;
  std::vector<std::string> history;  // oldest first
  std::string keys;
  std::string shown;
  std::string stored;
};

// clang-format off
const RecallCase kRecallCases[] = {
    {"UpRecallsTheNewest", 6150, {"one", "two"}, "\x1b[A\x1b\x1b", "*\x1b[Ktwo$$\r\n",
     "two\x1b\x1b"},
    {"UpAgainTheOneBefore", 6150, {"one", "two"}, "\x1b[A\x1bOA\x1b\x1b",
     "*\x1b[Ktwo\b\b\b\x1b[Kone$$\r\n", "one\x1b\x1b"},
    {"UpPastTheOldestRings", 6150, {"one", "two"}, "\x1b[A\x1b[A\x1b[A\x1b\x1b",
     "*\x1b[Ktwo\b\b\b\x1b[Kone\a$$\r\n", "one\x1b\x1b"},
    {"DownPastTheNewestIsEmpty", 6150, {"one", "two"}, "\x1b[A\x1b[B\x1b\x1b",
     "*\x1b[Ktwo\b\b\b\x1b[K$$\r\n", "\x1b\x1b"},
    {"DownAtTheNewestRings", 6150, {"one"}, "\x1b[Bx\x1b\x1b", "*\ax$$\r\n", "x\x1b\x1b"},
    {"NoHistoryRings", 6150, {}, "\x1b[A\x1b\x1b", "*\a$$\r\n", "\x1b\x1b"},
    {"TypedTextIsReplacedAndTheEntryEdited", 6150, {"two"}, "ab\x1b[A\x7fx\x1b\x1b",
     "*ab\b\b\x1b[Ktwo\b \bx$$\r\n", "twx\x1b\x1b"},
    {"ControlsAndWideCharactersShownAsTyped", 6150, {"1\x1bI\x01\xe4\xb8\xad"},
     "\x1b[A\x1b[B\x1b\x1b", "*\x1b[K1$I^A\xe4\xb8\xad\b\b\b\b\b\b\b\x1b[K$$\r\n", "\x1b\x1b"},
    // A string over several lines is not backed over: the prompt starts
    // again on a line of its own.
    {"MultiLineEntryGoesOnANewLine", 6150, {"one", "a\nb"}, "\x1b[A\x1b[A\x1b\x1b",
     "*\x1b[Ka\nb\n\r*one$$\r\n", "one\x1b\x1b"},
    {"HardCopyGoesOnANewLine", 6150 & ~2, {"two"}, "x\x1b[A\x1b\x1b", "*x\n\r*two$$\r\n",
     "two\x1b\x1b"},
};
// clang-format on

void PrintTo(const RecallCase& c, std::ostream* os) { *os << c.name; }

class RecallCaseTest : public CommandInputTest, public ::testing::WithParamInterface<RecallCase> {};

TEST_P(RecallCaseTest, ShowsAndStores) {
  const RecallCase& c = GetParam();
  g_flags.et = c.et;
  g_console.input_is_terminal = true;
  for (const std::string& entry : c.history) {
    AddToHistory(std::span(reinterpret_cast<const uint8_t*>(entry.data()), entry.size()));
  }
  EXPECT_EQ(Read(c.keys), c.stored);
  EXPECT_EQ(TakeOutput(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, RecallCaseTest, ::testing::ValuesIn(kRecallCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A string run from a terminal joins the history without its two ESCs;
// an empty one, a help request, a repeat of the newest and keys from a
// pipe add nothing. Each string's walk starts at the newest.
TEST_F(CommandInputTest, StringsRunJoinTheHistory) {
  g_console.input_is_terminal = true;
  auto entries = [] {
    std::string all;
    for (int32_t i = 0; i < g_history.count; ++i) {
      const std::span<const uint8_t> e = HistoryEntry(i);
      all += std::string(e.begin(), e.end()) + "|";
    }
    return all;
  };
  for (const char* keys :
       {"1=\r2=\x1b\x1b", "\x1b\x1b", "HELP me\x1b\x1bHELP me\r\x1b\x1b", "1=\r2=\x1b\x1b", "3=\x1b\x1b"}) {
    ASSERT_TRUE(Read(keys).has_value()) << keys;
  }
  g_console.input_is_terminal = false;
  ASSERT_TRUE(Read("4=\x1b\x1b").has_value());
  EXPECT_EQ(entries(), "1=\n2=|3=|");
  g_console.input_is_terminal = true;
  TakeOutput();
  EXPECT_EQ(Read("\x1b[A\x1b[A\x1b\x1b"), "1=\n2=\x1b\x1b");
  EXPECT_EQ(Read("\x1b[A\x1b\x1b"), "1=\n2=\x1b\x1b");
}

// Continued after a stop, the prompt and the string typed so far are shown
// again and the reading goes on; a stop while commands run shows nothing.
TEST_F(CommandInputTest, StopShowsTheStringAgain) {
  g_console.input_is_terminal = true;
  g_console.suspend_character = 26;
  g_flags.et = 6150;
  EXPECT_EQ(Read("a\rb\x1a" "c\x1b\x1b"), "a\nbc\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "*a\r\nb\r*a\nbc$$\r\n");
  EXPECT_EQ(g_fake.stops, 1);
  EXPECT_EQ(Read("*\x1a" "A\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "**\r**A\r\n*$$\r\n");
  g_stop_request = 1;  // SIGTSTP from outside
  ZPollKeyboard();
  EXPECT_EQ(g_fake.stops, 3);
  EXPECT_FALSE(g_fake.group_stopped);
  EXPECT_EQ(TakeOutput(), "");
}

// The line feed that follows the request's carriage return goes with it:
// no immediate line feed after the answer.
TEST_F(CommandInputTest, HelpUsesUpItsEnter) {
  g_flags.et = kHardCopyEt;
  SetBuffer("one\ntwo\n", 0);
  EXPECT_EQ(Read("HELP me\r\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "*HELP me\r" + kNoHelpOnMe + "*$$\r\n");
  EXPECT_EQ(BufferPointer(), 0);
  EXPECT_EQ(g_error_state.last_code, -1);
}

// With EV set, the lines it asks for come before every prompt, and the
// immediate line feed shows them in place of the rest of the line.
TEST_F(CommandInputTest, EvDisplayBeforeEachPrompt) {
  g_flags.et = kHardCopyEt;
  g_flags.ev = -1;  // the pointer's line
  SetBuffer("one\ntwo\nthree", 5);
  EXPECT_EQ(Read("\x15\n\x1b\x1b"), "\x1b\x1b");
  EXPECT_EQ(TakeOutput(), "two\n*\rtwo\n*three*$$\r\n");
  EXPECT_EQ(BufferPointer(), 8);
}

}  // namespace
