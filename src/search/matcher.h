// The matching engine: finds the next occurrence of the search string in
// the text of the edit buffer, in either direction, between two candidate
// starts. It reads the two halves of the gap buffer in place, never moves
// the pointer and allocates nothing.
//
// The search string is a sequence of match constructs: literal characters
// (either case of a letter while the search mode flag is 0), ^X any
// character, ^S a non-alphanumeric character, ^N x "not x", and the ^E
// forms (^EA letter, ^EB like ^S, ^EC symbol character, ^ED digit, ^EGq a
// character of Q-register q, ^EL line terminator, ^EM x one or more x,
// ^ER alphanumeric, ^ES spaces and tabs, ^EV lower case, ^EW upper case,
// ^EX any character, ^E<nnn> the character coded nnn, ^E[a,b,...] any of
// the listed constructs). A construct is decoded only when the engine
// reaches it, so a faulty one (ICE, ISS, IQN) is reported only then.
#pragma once

#include <cstdint>

struct MatchState {
  bool found = false;  // the search-success flag: the last run matched the whole string
  int32_t start = 0;   // where the last match begins (its candidate start)
  int32_t end = -1;    // the position of the last character it matched
};
extern MatchState g_match;

// Tries candidate starts from first towards limit, both inclusive
// (direction +1: first, first+1, ... limit; -1: first, first-1, ... limit).
// On a match sets g_match and the last string length to minus the number
// of characters matched. Returns -1 only after reporting a faulty
// construct; a string that is simply not there is g_match.found false.
[[nodiscard]] int MatchSearchString(int direction, int32_t first, int32_t limit);

// (Tests switch the fast scans off: UseGeneralScanForTesting and
// UseLinearLiteralScanForTesting, test hooks.)
