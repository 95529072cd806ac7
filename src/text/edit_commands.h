// The commands that insert, delete, move the pointer, type text and give
// positions: I ^I D K C R J L T V H Z B . \ ^Q.
#pragma once

#include <cstdint>
#include <string_view>

int CmdInsert();        // I: Itext, @I/text/, nI, n@I//
int CmdTabInsert();     // ^I (TAB): a TAB and the text
int CmdDelete();        // D: nD, :nD, m,nD
int CmdKill();          // K: nK, m,nK, HK
int CmdCharacter();     // C: nC, :nC
int CmdReverse();       // R: nR, :nR
int CmdJump();          // J: nJ, :nJ
int CmdLine();          // L: nL
int CmdType();          // T: nT, m,nT, HT
int CmdView();          // V: nV, m,nV
int CmdWhole();         // H: the pair 0,Z
int CmdTextLength();    // Z
int CmdBeginning();     // B
int CmdPointer();       // .
int CmdNumberText();    // \: n\ inserts digits, \ reads a number
int CmdLineDistance();  // ^Q: n^Q is the distance nL would move

// The bounds-checked move of C, R and J: with the colon pushes -1 or 0;
// without it reports POP naming the command character as typed.
[[nodiscard]] int MovePointer(int64_t k);

// Positions from..to-1 of the text.
struct TextRange {
  int32_t from = 0;
  int32_t to = 0;
};
// Accepts the pair m,n as the range of characters min..max-1 for the range
// command named (such as "m,nK"): NCA for m < 0, POP with the name for
// n < 0, for an end beyond Z and for a range starting at Z. On success the
// range is in range.
[[nodiscard]] int ResolveRange(std::string_view name, int32_t m, int32_t n, TextRange& range);
