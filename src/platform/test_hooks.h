// The hooks through which the unit tests and the fuzz harness steer the
// editor from outside: a failing allocation, a fixed clock, failing file
// operations, the matcher without its fast scans, sizes and limits lowered
// so that growth paths and limits are reached on a few bytes, and the
// limits the fuzz targets run under. They exist only where KUV_TEST_HOOKS
// is defined, which is the core library that the tests and the fuzz
// targets link. The installed program is built without it: there each
// question the editor asks below has a constant answer, the compiler folds
// it away, and none of the setters exists, so nothing in the program can
// turn a hook on.
//
// Every hook lives here, so that one header says what the shipped program
// leaves out. The editor side asks; the test side (under KUV_TEST_HOOKS only)
// sets.
#pragma once

#include <cstdint>
#include <ctime>

// The sizes that steer the edit buffer's growth (text/edit_buffer.cc).
// The editor runs with kNormalBufferSizes; tests shrink them so that every
// growth path runs on a few bytes.
struct BufferSizes {
  int32_t initial_gap;      // gap of the empty buffer at start-up
  int32_t initial_reserve;  // read reserve of the empty buffer at start-up
  int32_t gap_slack;        // extra gap added by each growth; largest gap kept while reading
  int32_t reserve_floor;    // reserve left after an insertion reclaims it; reading grows below it
  int32_t max_text;         // the most characters the buffer may hold
};
inline constexpr BufferSizes kNormalBufferSizes = {64000, 64000, 64000, 1000, INT32_MAX};

#ifdef KUV_TEST_HOOKS

// ---- What the tests and the fuzz harness set ----

// Fails the nth allocation or reallocation from now on (1 = the next one);
// 0 turns failure injection off.
void ZFailAllocationAfter(uint32_t n);

// The clock that the date and time commands read (time() by default; null
// puts that back).
using ClockSource = std::time_t (*)();
void ZSetClockSource(ClockSource source);

// The fuzz targets' bounds: arbitrary command strings run in-process
// without ending the fuzzer. After its commands or file bytes are used up an
// input is interrupted (as by a Ctrl-C: the command string ends with XAB); a
// request past the heap cap fails like a full heap (MEM); file names stay
// inside the scratch directory the fuzzer runs in, and no program is
// started. All off (zero) unless the harness turns them on.
struct FuzzLimits {
  bool bound_commands;       // count commands and raise the interrupt flag after commands_left
  uint32_t commands_left;    // keyboard polls still allowed before the interrupt is raised
  uint64_t allocation_cap;   // most bytes the editor may hold from ZAllocate; 0: no cap
  uint64_t allocated;        // bytes it holds now (usable sizes of the live blocks)
  bool confine_names;        // refuse file names that could leave the current directory
  uint64_t file_bytes_left;  // bytes of files that may still be read or written; 0: no bound
};
extern FuzzLimits g_fuzz_limits;

// The next fsync, rename, hard link or cut-back (ftruncate) of an output of
// the file layer fails with the given errno (0 off); changes of owner and
// fallocate fail while set; a copy into an existing file can be cut short
// by SIGKILL.
struct FileFaults {
  int fsync_errno;
  int rename_errno;
  int link_errno;
  int truncate_errno;
  int renames_before_fault;  // renames that still succeed before rename_errno strikes
  int chown_errno;           // every change of owner fails with it (not used up)
  int fallocate_errno;       // every fallocate fails with it (not used up): EOPNOTSUPP as on ext2
  bool kill_in_copy;         // SIGKILL once a copy into the existing file has begun
};
extern FileFaults g_file_faults;

// The matcher's fast scans, switched off to get the result they must
// reproduce. UseGeneralScanForTesting: the first construct is looked for by
// decoding it at every position. UseLinearLiteralScanForTesting: a run of
// literals is looked for by the automaton that reads every byte once, not
// by comparing two of its characters first.
void UseGeneralScanForTesting(bool on);
void UseLinearLiteralScanForTesting(bool on);
struct ScanSwitches {
  bool general_scan;
  bool linear_literal_scan;
};
extern ScanSwitches g_scan_switches;

// Sizes and limits lowered: the edit buffer's sizes (UseBufferSizesForTesting
// of text/edit_buffer.h sets them and starts a fresh buffer), the smallest
// limit of the undo history, the most bytes an EI area may grow to. A limit
// of 0 is the editor's own.
struct TestSizes {
  BufferSizes buffer = kNormalBufferSizes;
  int64_t undo_minimum_limit = 0;
  int32_t indirect_area_limit = 0;
};
extern TestSizes g_test_sizes;

// Puts the hooks a test sets for itself (the failing allocation, the clock,
// the file faults, the scan switches, the sizes) back to off; the fuzz
// limits are the harness's to set and stay.
void ResetTestHooks();

// ---- What the editor asks ----

// True when the allocation being made is the one to fail (counts it down).
bool AllocationFaultDue();

// The clock's seconds since the epoch; -1 when it cannot be read.
std::time_t ClockSeconds();

// The errno the file layer's next fsync, rename or hard link is to fail
// with, 0 for none; a fault asked for is used up. RenameFaultIsNext: the
// next rename is the one that fails (nothing used up).
int FsyncFaultDue();
int ChownFaultDue();
int FallocateFaultDue();
bool CopyKillDue();
int RenameFaultDue();
int LinkFaultDue();
int TruncateFaultDue();
bool RenameFaultIsNext();

// Whether a test switched the matcher's fast scans off (read in its loops).
inline bool GeneralScanForced() { return g_scan_switches.general_scan; }
inline bool LinearLiteralScanForced() { return g_scan_switches.linear_literal_scan; }

// The sizes and limits in use: the editor's own unless a test lowered them.
inline const BufferSizes& BufferSizesInUse() { return g_test_sizes.buffer; }
inline int64_t UndoMinimumLimit(int64_t normal) {
  return g_test_sizes.undo_minimum_limit != 0 ? g_test_sizes.undo_minimum_limit : normal;
}
inline int32_t IndirectAreaLimit(int32_t normal) {
  return g_test_sizes.indirect_area_limit != 0 ? g_test_sizes.indirect_area_limit : normal;
}

// Counts one command against the fuzz bound (from the keyboard poll).
void FuzzCountCommand();

// True when a file name may be used: with confine_names, a plain name in the
// current directory (no "/", not "." or ".."). Sets errno to EACCES otherwise.
bool FuzzNameAllowed(const char* name);

// Counts bytes read from or written to files; when file_bytes_left runs out
// the interrupt flag is raised, so a loop that copies files ends with XAB.
void FuzzCountFileBytes(uint64_t n);

// True when starting a program is refused (the fuzzer's process must go on).
inline bool FuzzRefusesPrograms() { return g_fuzz_limits.confine_names; }

// The heap cap. HeapCapPassed: holding size bytes in place of block would
// pass it. AccountHeap: block is now held in place of released bytes.
// HeldHeapSize: the bytes a block holds (0 for null).
uint64_t HeldHeapSize(void* block);
bool HeapCapPassed(void* block, uint64_t size);
void AccountHeap(uint64_t released, void* block);

#else  // the shipped program: no hooks

inline constexpr bool AllocationFaultDue() { return false; }
inline std::time_t ClockSeconds() { return std::time(nullptr); }
inline constexpr int FsyncFaultDue() { return 0; }
inline constexpr int ChownFaultDue() { return 0; }
inline constexpr int FallocateFaultDue() { return 0; }
inline constexpr bool CopyKillDue() { return false; }
inline constexpr int RenameFaultDue() { return 0; }
inline constexpr int LinkFaultDue() { return 0; }
inline constexpr int TruncateFaultDue() { return 0; }
inline constexpr bool RenameFaultIsNext() { return false; }
inline constexpr bool GeneralScanForced() { return false; }
inline constexpr bool LinearLiteralScanForced() { return false; }
inline constexpr const BufferSizes& BufferSizesInUse() { return kNormalBufferSizes; }
inline constexpr int64_t UndoMinimumLimit(int64_t normal) { return normal; }
inline constexpr int32_t IndirectAreaLimit(int32_t normal) { return normal; }
inline void FuzzCountCommand() {}
inline constexpr bool FuzzNameAllowed(const char*) { return true; }
inline void FuzzCountFileBytes(uint64_t) {}
inline constexpr bool FuzzRefusesPrograms() { return false; }
inline constexpr uint64_t HeldHeapSize(void*) { return 0; }
inline constexpr bool HeapCapPassed(void*, uint64_t) { return false; }
inline void AccountHeap(uint64_t, void*) {}
inline void ResetTestHooks() {}

#endif  // KUV_TEST_HOOKS
