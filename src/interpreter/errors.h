// Error reporting: the 55 codes with their messages and explanations, and
// the routines that show them in the fixed form "?XXX   message".
#pragma once

#include <cstdint>
#include <string_view>

// The order is the order of the message table; never reorder.
// clang-format off
enum class Err : int16_t {
  ARG, BNI, DTB, FNF, ICE, IEC, IFC, IIA, ILL, ILN,
  IPA, IQC, IQN, IRA, ISA, ISS, IUC, MAP, MEM, NAB,
  NAC, NAE, NAP, NAQ, NAS, NAU, NCA, NFI, NFO, NYA,
  NYI, OFO, PDO, PES, POP, SNI, SRH, STL, TAG, UTC,
  UTM, XAB, YCA, IFE, SYS, UCD, UCI, UCO, UFI, UFO,
  URC, URE, URL, UWL, NTU,
};
// clang-format on
inline constexpr int kErrorCount = 55;

// The stored text of a code: the three letters, three spaces, the message.
std::string_view ErrorText(Err code);
// The explanation lines of a code (empty for SYS and after).
int ErrorExplanationLineCount(Err code);
std::string_view ErrorExplanationLine(Err code, int line);

// Each reports and returns -1, so a handler can `return ReportError(...)`.
int ReportError(Err code);
int ReportErrorWithCharacter(Err code, uint8_t character);
int ReportErrorWithString(Err code, std::string_view text);
int ReportErrorWithText(Err code, const uint8_t* start, const uint8_t* end);
// UTC at top level, UTM inside a macro.
int ReportUnterminated();
// SYS with the operating system's text for the last failed call.
int ReportSystemError();

// "\r\n" and then each explanation line of the code followed by "\r\n".
void TypeErrorHelp(int code);

// The command string from its start up to the command pointer, then "?".
void ShowErroneousCommand();

// What the errors shown leave behind; ShowErrorMessage writes it.
struct ErrorState {
  // The code of the last error shown, which "?" and "/" explain: -1 before
  // any error and after the user starts typing a new string.
  int16_t last_code = -1;
  // Whether an error has been shown since the start: keys from a pipe or a
  // file that run out then end the editor with status 1, as a failed
  // script should.
  bool shown = false;
};
extern ErrorState g_error_state;
// The user starts typing a new string: "?" and "/" have no error to explain.
inline void ForgetLastError() { g_error_state.last_code = -1; }
