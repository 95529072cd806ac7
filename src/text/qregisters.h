// Q-registers: named stores of a text and a number. The register table
// holds the 36 global registers (0-9, A-Z), the 36 local registers of the
// top level (.0-.9, .A-.Z) and the 32 entries of the push-down list.
//
// Text blocks are shared by reference. A register, a push-down entry and a
// running macro may all hold the same block; the block is freed when the
// last holder lets go. A register never writes into a block that someone
// else also holds: ExtendRegisterText gives it a private copy first. So:
//
//   - the macro code (M, indirect files) keeps a running macro's text alive
//     and unmoved by taking a hold on its block with HoldRegisterText before
//     installing it as the command string, and by calling ReleaseRegisterText
//     when the level ends. Whatever ^U, X, ], EQ or G do to the register
//     meanwhile, the running text stays as it was when the macro started.
//   - [ shares the register's block with the new entry and ] hands the
//     entry's block to the register, so neither copies text nor needs memory.
//
// Local sets: FindRegister resolves ".q" in the set g_registers.locals
// points to. It starts at the top-level set inside the table. A macro
// level that owns a set (NewLocalSet) points it there while the level runs
// and puts the previous value back when the level ends, before
// FreeLocalSet; a level without a set of its own leaves it alone, which
// gives the walk outward to the nearest level that has one.
#pragma once

#include <cstdint>

// A register's text block: this header, then capacity bytes of text.
struct RegisterText {
  int32_t holders;   // registers, push-down entries and running macros using it
  int32_t capacity;  // bytes after the header
};

inline uint8_t* TextBytes(RegisterText* block) { return reinterpret_cast<uint8_t*>(block + 1); }

struct QRegister {
  RegisterText* text;  // null: never held text, or emptied
  int32_t length;      // characters of text; 0 when text is null
  int32_t number;      // the numeric part
};

inline constexpr int kRegisterNames = 36;  // 0-9 then A-Z
inline constexpr int kPushDownDepth = 32;
inline constexpr int kFirstLocalRecord = 36;
inline constexpr int kFirstPushDownRecord = 72;
inline constexpr int kRegisterRecords = 104;
// Lengths are 32-bit signed in the command language.
inline constexpr int32_t kMaxRegisterLength = INT32_MAX;

struct LocalRegisterSet {
  QRegister registers[kRegisterNames];
};

struct RegisterTable {
  // 0..35 global, 36..71 the top-level local set, 72..103 the push-down list.
  QRegister records[kRegisterRecords];
  int16_t push_down_top;  // index of the top push-down entry (0..31), -1 when empty
  QRegister* current;     // the register the last FindRegister selected
  QRegister* locals;      // the 36 records ".0" to ".Z" resolve to now
};

extern RegisterTable g_registers;

// The bytes of a register's text (null when it has none).
inline const uint8_t* RegisterBytes(const QRegister& reg) { return reg.text ? TextBytes(reg.text) : nullptr; }

// Reads the register name at the command pointer (a leading "." makes it a
// local name and is stepped over with AdvanceCommandPointer), selects
// g_registers.current and leaves the command pointer on the name's last
// character. IQN naming the character for anything but 0-9, A-Z, a-z.
[[nodiscard]] int FindRegister();

// "*" (the last file name) and "_" (the search string) are read like
// registers' texts by Gq and ^EQq. For those two names, sets source and
// length to the text and returns true; false for any other character.
bool SpecialRegisterText(uint8_t name, const uint8_t*& source, int32_t& length);

// Makes room for n (> 0) more bytes after the register's text: afterwards
// the register has a block of its own with at least length + n bytes, its
// text unchanged. The caller copies to RegisterBytes + length and raises
// length. MEM, with the register unchanged, when memory cannot be had or
// the text would pass kMaxRegisterLength.
[[nodiscard]] int ExtendRegisterText(QRegister& reg, int32_t n);
// Appends n bytes (copied with memmove semantics); MEM as above.
[[nodiscard]] int AppendRegisterText(QRegister& reg, const uint8_t* source, int32_t n);
// Lets go of the register's text: it becomes empty (null text).
void EmptyRegister(QRegister& reg);

// A running macro's hold on a text block (null in, null out).
RegisterText* HoldRegisterText(RegisterText* block);
void ReleaseRegisterText(RegisterText* block);

// A fresh set of 36 empty local registers; reports MEM and returns null
// when there is no memory.
LocalRegisterSet* NewLocalSet();
// Frees the set and the texts of its registers (null does nothing).
void FreeLocalSet(LocalRegisterSet* set);

// Start-up and reset: every register and push-down entry empty with number
// 0, the push-down list empty, the local names on the top-level set. Frees
// any texts still held by the table.
void ClearAllRegisters();
// The clean-up at exit: frees every text the table holds.
void FreeAllRegisters();

// Command handlers.
int CmdSetText();        // ^U
int CmdAddNumber();      // %
int CmdRegisterValue();  // Q
int CmdStoreNumber();    // U
int CmdCopyText();       // X
int CmdGetText();        // G
int CmdPush();           // [
int CmdPop();            // ]
int CmdRegisterSpace();  // ^Z
