// What the fuzz targets share: the editor run in-process on the tests' fake
// console (support/fake_console.h), which here only counts the output, an
// exit thrown as ProcessExit, a scratch directory as the current directory,
// and the fuzz limits (bounded commands, capped heap, confined file names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Commands one input may execute before the interrupt ends it.
inline constexpr uint32_t kFuzzCommandBudget = 10000;
// Bytes one input may send to the terminal before the interrupt ends it
// (type-out stops between characters, as after a Ctrl-C).
inline constexpr uint64_t kFuzzOutputBudget = 64u << 10;
// Bytes of files one input may read and write before the interrupt ends it.
inline constexpr uint64_t kFuzzFileBudget = 16u << 20;
// Heap the editor may hold; a doubling register reaches it in a few steps,
// past the size (4 MB) from which blocks grow roomily.
inline constexpr uint64_t kFuzzAllocationCap = 6u << 20;

// Once per process: scratch directory, console, environment.
void FuzzInitialise();
// Before each input: every state record back to start-up, small growth
// sizes, fresh limits, an empty scratch directory; with sample_text a few
// lines in the buffer, the pointer before them.
void FuzzStartInput(bool sample_text);
// Runs bytes as a typed command string (cut to the command buffer's size),
// catching an exit. Returns RunCommandString's status, or kFuzzExited with
// the status in *exit_status (when not null) on an exit.
inline constexpr int kFuzzExited = -2;
int FuzzRunCommands(const uint8_t* data, size_t size, int* exit_status = nullptr);
// Types the bytes as keys, the way the program's main loop reads them: one
// command string after the other is read and run until the keys run out
// (which ends the program). Returns the exit status. With terminal the keys
// come as from a terminal (escape sequences, the erase key).
int FuzzRunKeys(const uint8_t* data, size_t size, bool terminal);
// Runs the command-line macro on the arguments, catching an exit.
void FuzzRunCommandLine(int argc, const char* const* argv);
// After each input: closes what the input left open.
void FuzzEndInput();

// The scratch directory (absolute), and a whole file read back ("" when it
// cannot be read; exists tells whether it was there).
const std::string& FuzzScratchDirectory();
std::string FuzzReadFile(const char* name, bool* exists);
// The names in the scratch directory, sorted.
std::string FuzzListDirectory();
void FuzzWriteFile(const char* name, const uint8_t* data, size_t size);
