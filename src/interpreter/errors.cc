/*
 * Turns an error code and an optional argument into a "?" message, types it on the console and
 * hands back the failure value. The Report functions differ in the code or argument they choose;
 * they all end in BuildAndShow, which fills the one shared g_message from the code's table row.
 * ShowErrorMessage then types as much of it as the EH flag asks for and records the code in
 * g_error_state. A new report overwrites the message before it. Lookups use the code itself as the
 * row index, so the table must stay in the order of Err.
 */
#include "interpreter/errors.h"

#include <array>
#include <cstring>

#include "interpreter/command_state.h"
#include "interpreter/mode_flags.h"
#include "interpreter/number_format.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/system_error.h"

// Written at the end of ShowErrorMessage, once the message has been typed.
ErrorState g_error_state{};

namespace {

// To add an error, insert its row at the position its value has in Err; the compile-time checks
// below reject a missing or misplaced row.
struct ErrorRow {
  // Read only by the order check; lookups go by the row's position and never search for this
  // value.
  Err code;
  // The three-letter code must come first, because the short form of a message is cut from the
  // start of this text. Only the first "%s" is replaced.
  const char* text;                 // "XXX   message", "%s" where the argument goes
  // SRH fills all nine entries and so has no null after its last line; a longer explanation needs
  // a larger array. A row with {} has no explanation.
  std::array<const char*, 9> help;  // the explanation, ended by the first null
};

// One row per code, in code order; the static_assert below keeps the enum
// and the table together.
// clang-format off
constexpr ErrorRow kErrors[] = {
    {Err::ARG, "ARG   Improper arguments",
     {"Three arguments are given (a,b,c or H,c)."}},
    {Err::BNI, "BNI   > not in iteration",
     {"There is a close angle bracket not matched by an open",
      "angle bracket somewhere to its left. (Note: an",
      "iteration in a macro stored in a Q-register must be",
      "complete within the Q-register.)"}},
    {Err::DTB, "DTB   Delete too big",
     {"An nD command has been attempted which is not contained",
      "within the current page."}},
    {Err::FNF, "FNF   File not found \"%s\"",
     {"The requested input file could not be located. If this",
      "occurred within a macro, the colon modified ER or EB",
      "command may be necessary."}},
    {Err::ICE, "ICE   Illegal ^E command in search argument",
     {"A search argument contains a ^E command that is either",
      "not defined or incomplete. The valid ^E commands are",
      "^EA, ^EB, ^EC, ^ED, ^EGq, ^EL, ^EM, ^ER, ^ES, ^EV,",
      "^EW, ^EX, ^E<nnn> and ^E[a,b,c...]."}},
    {Err::IEC, "IEC   Illegal character \"%s\" after E",
     {"An invalid E command has been executed. The E character",
      "must be followed by a character that names one of the",
      "E commands, such as EB, EX or ET."}},
    {Err::IFC, "IFC   Illegal character \"%s\" after F",
     {"An illegal F command has been executed."}},
    {Err::IIA, "IIA   Illegal insert argument",
     {"A command of the form \"nItext$\" was attempted. This",
      "combination of character and text insertion is illegal."}},
    {Err::ILL, "ILL   Illegal command \"%s\"",
     {"An attempt has been made to execute an invalid KUV",
      "command."}},
    {Err::ILN, "ILN   Illegal number",
     {"An 8 or 9 has been entered when the radix of KUV is set",
      "to octal."}},
    {Err::IPA, "IPA   Negative or 0 argument to P",
     {"The argument preceding a P or PW command is negative or",
      "0."}},
    {Err::IQC, "IQC   Illegal \" character",
     {"One of the valid \" commands did not follow the \".",
      "The valid conditions are <, =, >, A, C, D, E, F, G, L,",
      "N, R, S, T, U, V and W."}},
    {Err::IQN, "IQN   Illegal Q-register name \"%s\"",
     {"An illegal Q-register name was specified in one of the",
      "Q-register commands."}},
    {Err::IRA, "IRA   Illegal radix argument to ^R",
     {"The argument to a ^R radix command must be 8, 10 or 16."}},
    {Err::ISA, "ISA   Illegal search argument",
     {"The argument preceding a search command is 0. This",
      "argument must not be 0."}},
    {Err::ISS, "ISS   Illegal search string",
     {"One of the search string special characters (^Q, ^V, ^W,",
      "^EQ, ^EU or a caret) has been used illegally, usually as",
      "the last character of the string."}},
    {Err::IUC, "IUC   Illegal character \"%s\" following ^",
     {"The character following a ^ must have an ASCII value",
      "between 64 and 95 inclusive, or be a lower-case letter.",
      "Any other character is illegal after a ^."}},
    {Err::MAP, "MAP   Missing '",
     {"Every conditional (opened with the \" command) must be",
      "closed with the ' command."}},
    {Err::MEM, "MEM   Memory overflow",
     {"Insufficient memory available to complete the current",
      "command. Make sure the Q-register area does not contain",
      "much unnecessary text. Breaking up the text area into",
      "multiple pages might be useful."}},
    {Err::NAB, "NAB   No argument before ^_ ",
     {"The ^_ command must be preceded by either a specific",
      "numeric argument or a command that returns a numeric",
      "value."}},
    {Err::NAC, "NAC   No argument before ,",
     {"A command has been executed in which a , is not preceded",
      "by a numeric argument."}},
    {Err::NAE, "NAE   No argument before =",
     {"The =, ==, or === command must be preceded by either a",
      "specific numeric argument or a command that returns a",
      "numeric value."}},
    {Err::NAP, "NAP   No argument before )",
     {"A ) parenthesis has been encountered and is not properly",
      "preceded by a specific numeric argument or a command",
      "that returns a numeric value."}},
    {Err::NAQ, "NAQ   No argument before \"",
     {"The \" commands must be preceded by a single numeric",
      "argument on which the decision to execute the following",
      "commands or skip them is based."}},
    {Err::NAS, "NAS   No argument before ;",
     {"The ; command must be preceded by a single numeric",
      "argument on which the decision to leave the iteration",
      "is based."}},
    {Err::NAU, "NAU   No argument before U",
     {"The U comand must be preceded by either a specific",
      "numeric argument or a command that returns a numeric",
      "value."}},
    {Err::NCA, "NCA   Negative argument to ,",
     {"A comma was preceded by a negative number."}},
    {Err::NFI, "NFI   No file for input",
     {"Before issuing an input command, such as Y, it is",
      "necessary to open an input file by use of a command",
      "such as ER or EB."}},
    {Err::NFO, "NFO   No file for output",
     {"Before issuing an output command, such as N or P,",
      "it is necessary to open an output file by use of a",
      "command such as EW or EB."}},
    {Err::NYA, "NYA   Numeric argument with Y",
     {"The Y command must not be preceded by either a numeric",
      "argument or a command that returns a numeric value."}},
    {Err::NYI, "NYI   Not yet implemented",
     {"A command was issued that is not yet implemented in this",
      "version of KUV."}},
    {Err::OFO, "OFO   Output file already open",
     {"A command has been executed which tried to create an",
      "output file, but an output file currently is open. It",
      "is typically appropriate to use the EC or EK command as",
      "the situation calls for to close the output file."}},
    {Err::PDO, "PDO   Push-down list overflow",
     {"The command string has become too complex. Simplify it."}},
    {Err::PES, "PES   Attempt to pop an empty stack",
     {"A ] command (pop off q-register stack into a q-register)",
      "was encountered when there was nothing on the q-register",
      "stack."}},
    {Err::POP, "POP   Attempt to move pointer off page with \"%s\"",
     {"A J, C or R command has been executed which attempted to",
      "move the pointer off the page. The result of executing",
      "one of these commands must leave the pointer between 0",
      "and Z, inclusive. The characters referenced by a D or",
      "m,nX command must also be within the buffer boundary."}},
    {Err::SNI, "SNI   ; not in iteration",
     {"A ; command has been executed outside of an open",
      "iteration bracket. This command may only be executed",
      "within iteration brackets."}},
    {Err::SRH, "SRH   Search failure \"%s\"",
     {"A search command not preceded by a colon modifier and",
      "not within an iteration has failed to find the",
      "specified \"text\". After an S search fails the pointer",
      "is left at the beginning of the buffer. After an N or _",
      "search fails the last page of the input file has been",
      "input and, in the case of N, output, and the buffer is",
      "cleared. In the case of an N search it is usually",
      "necessary to close the output file and reopen it for",
      "continued editing."}},
    {Err::STL, "STL   String too long",
     {"A search or file name string is too long. This is most",
      "likely the result of a missing ESCAPE after the string."}},
    {Err::TAG, "TAG   Missing tag !%s!",
     {"The tag !tag! specified by an O command cannot be",
      "found. This tag must be in the same macro level as the",
      "O command referencing it."}},
    {Err::UTC, "UTC   Unterminated command",
     {"This is a general error which is usually caused by an",
      "unterminated insert, search or filespec argument, an",
      "unterminated ^A message, an unterminated tag or",
      "comment (i.e., unterminated ! construct), or a missing",
      "' character which closes a conditional execution command."}},
    {Err::UTM, "UTM   Unterminated macro",
     {"This error is that same as the ?UTC error except that the",
      "unterminated command was executing from a Q-register",
      "(i.e., it was a macro). (Note: An entire command",
      "sequence stored in a q-register must be complete within",
      "the Q-register.)"}},
    {Err::XAB, "XAB   Execution aborted",
     {"Execution of KUV was aborted. This is usually due to",
      "the typing of <CTRL/C>."}},
    {Err::YCA, "YCA   Y command aborted",
     {"An attempt has been made to execute a Y or _ search",
      "command with an output file open, that would cause text",
      "in the text buffer to be erased without outputting it to",
      "the output file. The ED command controls this check."}},
    {Err::IFE, "IFE   ill-formed numeric expression",
     {"The numeric expression preceding a command doesn't make",
      "sense.  For example, 5+ isn't a complete expression."}},
    {Err::SYS, "SYS   %s", {}},
    {Err::UCD, "UCD   unable to close and delete output file %s", {}},
    {Err::UCI, "UCI   unable to close input file", {}},
    {Err::UCO, "UCO   unable to close output file", {}},
    {Err::UFI, "UFI   unable to open file %s for input", {}},
    {Err::UFO, "UFO   unable to open file %s for output", {}},
    {Err::URC, "URC   unable to read character from terminal", {}},
    {Err::URE, "URE   unable to read KUV command file", {}},
    {Err::URL, "URL   unable to read line from input file", {}},
    {Err::UWL, "UWL   unable to write line to output file", {}},
    {Err::NTU, "NTU   Nothing to %s",
     {"An FU command found no command string left whose changes",
      "to the text it could take back, or a -FU command nothing",
      "that an FU took back. The history starts again at every",
      "page boundary (reading, writing or clearing the text",
      "buffer), and -FU has nothing to put back once the text",
      "has been changed after the FU."}},
};
// clang-format on
static_assert(std::size(kErrors) == kErrorCount);

// Runs at compile time and compares each row's code with its index. Without it, two swapped rows
// would still compile, and both errors would show each other's text.
constexpr bool TableInCodeOrder() {
  for (int i = 0; i < kErrorCount; ++i) {
    if (static_cast<int>(kErrors[i].code) != i) return false;
  }
  return true;
}
static_assert(TableInCodeOrder(), "the message table must follow the order of Err");

// The message under construction. Room for the longest table text with an
// argument of 4096 rendered characters (five bytes each at most), so a long
// search string, tag list or file name is shown whole; anything longer is
// cut at the end of the buffer, never written past it.
struct MessageBuffer {
  // This comes to 24704 bytes. 4096 characters that all render as five bytes, such as "<NUL>",
  // take 20480 of them, which leaves 4224 for the "?" and the table text.
  static constexpr size_t kCapacity = 128 + 6 * 4096;
  uint8_t bytes[kCapacity];
  // Bytes in use, from 0 to kCapacity. No terminating zero is stored, so a reader must go by this
  // count.
  size_t length;

  // A byte that finds the buffer full is dropped without notice, so an overlong argument also
  // costs the message its closing quote.
  void Append(uint8_t c) {
    if (length < kCapacity) bytes[length++] = c;
  }
  // Takes a zero-terminated string and adds it byte by byte, so a string that does not fit is cut
  // at the capacity like everything else.
  void Append(const char* text) {
    while (*text) Append(static_cast<uint8_t>(*text++));
  }
};
// Shared by all reports and reset at the start of each, so its contents last only until the next
// error.
MessageBuffer g_message;

// Appends one character in readable form: named control characters,
// <^x> for the other control codes, [XX] for DEL and the high codes.
void RenderMessageCharacter(uint8_t c) {
  // These codes get a name and return at once; the other control codes fall through to the caret
  // form below.
  switch (c) {
    case 0: g_message.Append("<NUL>"); return;
    case 9: g_message.Append("<TAB>"); return;
    case 10: g_message.Append("<LF>"); return;
    case 11: g_message.Append("<VT>"); return;
    case 12: g_message.Append("<FF>"); return;
    case 13: g_message.Append("<CR>"); return;
    case 27: g_message.Append("<ESC>"); return;
    default: break;
  }
  // Adding 64 gives the letter typed with the control key: code 1 becomes "<^A>" and code 31
  // becomes "<^_>".
  if (c < 32) {
    g_message.Append('<');
    g_message.Append('^');
    g_message.Append(static_cast<uint8_t>(c + 64));
    g_message.Append('>');
  } else if (c < 127) {
    g_message.Append(c);
  } else {
    // The digits pass through the shared g_number_area, so a number formatted there earlier is
    // lost. Values from 127 to 255 have exactly two hexadecimal digits, so no padding is needed:
    // 127 gives "[7F]" and 153 gives "[99]".
    FormatNumber(c, 16);
    g_message.Append('[');
    for (int i = 0; i < g_number_area.length; ++i) g_message.Append(g_number_area.digits[i]);
    g_message.Append(']');
  }
}

// Expects g_message to be complete already; code serves only to find the explanation and to be
// recorded. Verbosity 1 types the short form, 2 the whole message, and 3 the whole message
// followed by the explanation.
void ShowErrorMessage(Err code) {
  int verbosity = g_flags.eh & kEhVerbosityMask;
  // A verbosity of 0 means that none was chosen and counts as 2, the whole message line.
  if (verbosity == 0) verbosity = 2;
  // Four bytes are the "?" and the three-letter code, as in "?ILL".
  size_t length = verbosity == 1 ? 4 : g_message.length;
  // Keeps the short form from reading past the bytes actually built.
  if (length > g_message.length) length = g_message.length;
  ZDspBf(g_message.bytes, length);
  // The explanation starts with a line end of its own, so the message line needs none before this
  // call.
  if (verbosity == 3) TypeErrorHelp(static_cast<int>(code));
  ZDspLineEnd();
  // A separate bit of the same flag, so the failed command can be shown at any verbosity.
  if (g_flags.eh & kEhShowFailedCommand) ShowErroneousCommand();
  // Recorded for the short form too, so the code is known even when the explanation was not typed.
  g_error_state.last_code = static_cast<int16_t>(code);
  // Set on every report; no function here sets it back to false.
  g_error_state.shown = true;
}

// Builds "?" + the table text with the argument rendered in place of "%s".
template <typename Render>
int BuildAndShow(Err code, Render render_argument) {
  // Resetting the length is enough to discard the previous message, as the old bytes are
  // overwritten or lie beyond the new length.
  g_message.length = 0;
  g_message.Append('?');
  const char* text = kErrors[static_cast<int>(code)].text;
  // For ILL with "x" the text before the marker is copied, then "x", then the closing quote,
  // giving ?ILL   Illegal command "x". A row without a marker is shown as it stands and its
  // argument is never rendered.
  const char* marker = std::strstr(text, "%s");
  if (marker == nullptr) {
    g_message.Append(text);
  } else {
    for (const char* p = text; p < marker; ++p) g_message.Append(static_cast<uint8_t>(*p));
    render_argument();
    // Skips the two characters of "%s" and goes on with the rest of the table text.
    g_message.Append(marker + 2);
  }
  ShowErrorMessage(code);
  // Always the failure value, so a command handler can report and return in one statement.
  return kFailure;
}

}  // namespace

// Gives the raw table text, with any "%s" still in it and no leading "?". The view refers to
// constant data and stays valid; code must be a real Err value, as the index is not checked.
std::string_view ErrorText(Err code) { return kErrors[static_cast<int>(code)].text; }

// Counts up to the first null entry. The size test must come before the null test, because a full
// row such as SRH has no null and the loop would otherwise read a tenth entry.
int ErrorExplanationLineCount(Err code) {
  const auto& help = kErrors[static_cast<int>(code)].help;
  int count = 0;
  while (count < static_cast<int>(help.size()) && help[count] != nullptr) ++count;
  return count;
}

// The line must be from 0 up to one less than ErrorExplanationLineCount gives: the entries after
// that are null, and a string_view cannot be built from a null pointer.
std::string_view ErrorExplanationLine(Err code, int line) {
  return kErrors[static_cast<int>(code)].help[line];
}

// Meant for codes whose text has no "%s"; with one, the marker would simply vanish and leave empty
// quotes.
int ReportError(Err code) {
  return BuildAndShow(code, [] {});
}

// The character is rendered in readable form, so an illegal command with code 0 shows as "<NUL>"
// instead of sending the raw byte to the console.
int ReportErrorWithCharacter(Err code, uint8_t character) {
  return BuildAndShow(code, [character] { RenderMessageCharacter(character); });
}

// Goes by the view's length, so zero bytes inside the text are shown too. The text is read after
// g_message has been reset and must therefore not lie in that buffer.
int ReportErrorWithString(Err code, std::string_view text) {
  return BuildAndShow(code, [text] {
    for (char c : text) RenderMessageCharacter(static_cast<uint8_t>(c));
  });
}

// The end is exclusive: three characters from start need end = start + 3. When end equals start
// nothing is rendered and the quotes stay empty.
int ReportErrorWithText(Err code, const uint8_t* start, const uint8_t* end) {
  return BuildAndShow(code, [start, end] {
    for (const uint8_t* p = start; p < end; ++p) RenderMessageCharacter(*p);
  });
}

// Level -1 is the typed command string and gives UTC; levels from 0 up are inside a macro and give
// UTM.
int ReportUnterminated() { return ReportError(g_cmd.macro_level < 0 ? Err::UTC : Err::UTM); }

int ReportSystemError() {
  std::string text = ZLastSystemErrorText();
  // Only one trailing newline is removed; left in place it would be rendered as "<LF>" at the end
  // of the message.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) text = "???";
  return ReportErrorWithString(Err::SYS, text);
}

// Types the running string from its start as far as the command pointer, then a "?" to mark where
// execution stopped. With no string set, or the pointer still on the first character, only the "?"
// and the line end appear.
void ShowErroneousCommand() {
  if (g_cmd.text != nullptr && g_cmd.pointer > g_cmd.start) {
    TypeText(g_cmd.text + g_cmd.start, g_cmd.text + g_cmd.pointer);
  }
  ZDspMessage("?\r\n");
}

// Takes a plain int, so a number that is no error code is allowed: it types one line end and
// nothing more.
void TypeErrorHelp(int code) {
  ZDspLineEnd();
  // Must stay ahead of the lookups below, which index the table without a check of their own.
  if (code < 0 || code >= kErrorCount) return;
  const Err err = static_cast<Err>(code);
  // Zero for rows without an explanation, such as SYS, so the loop types nothing for them.
  const int lines = ErrorExplanationLineCount(err);
  for (int i = 0; i < lines; ++i) {
    std::string_view line = ErrorExplanationLine(err, i);
    // Typed by length straight from the constant table, not through g_message, so the message just
    // built is left unchanged.
    ZDspBf(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    ZDspLineEnd();
  }
}
