// The commands that insert, delete, move the pointer, type text and give
// positions: I ^I D K C R J L T V H Z B . \ ^Q.
#pragma once

int CmdInsert();          // I: Itext, @I/text/, nI, n@I//
int CmdTabInsert();       // ^I (TAB): a TAB and the text
int CmdDelete();          // D: nD, :nD, m,nD
int CmdKill();            // K: nK, m,nK, HK
int CmdCharacter();       // C: nC, :nC
int CmdReverse();         // R: nR, :nR
int CmdJump();            // J: nJ, :nJ
int CmdLine();            // L: nL
int CmdType();            // T: nT, m,nT, HT
int CmdView();            // V: nV, m,nV
int CmdWhole();           // H: the pair 0,Z
int CmdTextLength();      // Z
int CmdBeginning();       // B
int CmdPointer();         // .
int CmdNumberText();      // \: n\ inserts digits, \ reads a number
int CmdLineDistance();    // ^Q: n^Q is the distance nL would move
