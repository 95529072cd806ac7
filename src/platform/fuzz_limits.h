// Limits that the fuzz build (KUV_FUZZ_BUILD, fuzz/) places on the editor
// through the platform layer, so that arbitrary command strings run in-process
// without ending the fuzzer: a bound on the commands one input may execute
// and on the bytes of files it may read and write (the interrupt flag is
// raised after them, as a Ctrl-C would, and the command string ends with
// XAB), a cap on the heap the editor may hold (a request past
// it fails like a full heap, so the command reports MEM), and file names kept
// inside the scratch directory the fuzzer runs in. The normal build has none
// of this: its keyboard poll stays a flag read.
#pragma once

#ifdef KUV_FUZZ_BUILD

#include <cstdint>

struct FuzzLimits {
  bool bound_commands;       // count commands and raise the interrupt flag after commands_left
  uint32_t commands_left;    // keyboard polls still allowed before the interrupt is raised
  uint64_t allocation_cap;   // most bytes the editor may hold from ZAllocate; 0: no cap
  uint64_t allocated;        // bytes it holds now (usable sizes of the live blocks)
  bool confine_names;        // refuse file names that could leave the current directory
  uint64_t file_bytes_left;  // bytes of files that may still be read or written; 0: no bound
};
extern FuzzLimits g_fuzz_limits;

// True when a file name may be used: with confine_names, a plain name in the
// current directory (no "/", not "." or ".."). Sets errno to EACCES otherwise.
bool FuzzNameAllowed(const char* name);

// Counts bytes read from or written to files; when file_bytes_left runs out
// the interrupt flag is raised, so a loop that copies files ends with XAB.
void FuzzCountFileBytes(uint64_t n);

#endif  // KUV_FUZZ_BUILD
