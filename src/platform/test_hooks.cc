/*
 * Holds the hooks' state in plain globals and answers the editor's questions from it. Several
 * answers use up what they report, so such a question must be asked once per operation. The fuzz
 * counters stop nothing themselves: they raise g_interrupt_flag, which the editor has to notice.
 * The heap total is right only while each allocation, growth and release is passed to AccountHeap.
 */
#include "platform/test_hooks.h"

#ifdef KUV_TEST_HOOKS

#include <malloc.h>

#include <cerrno>
#include <cstring>

#include "platform/signal_words.h"

FuzzLimits g_fuzz_limits = {false, 0, 0, 0, false, 0};
FileFaults g_file_faults{};
ScanSwitches g_scan_switches{};
TestSizes g_test_sizes{};

namespace {
uint32_t g_fail_countdown = 0;  // 0: never fail; n: the nth request from now fails
std::time_t RealClock() { return std::time(nullptr); }
ClockSource g_clock = RealClock;
}  // namespace

void ZFailAllocationAfter(uint32_t n) { g_fail_countdown = n; }

void ZSetClockSource(ClockSource source) { g_clock = source != nullptr ? source : RealClock; }

void UseGeneralScanForTesting(bool on) { g_scan_switches.general_scan = on; }

void UseLinearLiteralScanForTesting(bool on) { g_scan_switches.linear_literal_scan = on; }

void ResetTestHooks() {
  g_fail_countdown = 0;
  g_clock = RealClock;
  g_file_faults = FileFaults{};
  g_scan_switches = ScanSwitches{};
  g_test_sizes = TestSizes{};
}

bool AllocationFaultDue() {
  if (g_fail_countdown == 0) return false;
  // After ZFailAllocationAfter(2) the first call leaves 1 and returns false, the second reaches 0
  // and returns true, and later calls find injection off.
  return --g_fail_countdown == 0;
}

std::time_t ClockSeconds() { return g_clock(); }

int FsyncFaultDue() {
  const int fault = g_file_faults.fsync_errno;
  g_file_faults.fsync_errno = 0;
  return fault;
}

int ChownFaultDue() { return g_file_faults.chown_errno; }

int FallocateFaultDue() { return g_file_faults.fallocate_errno; }

bool CopyKillDue() { return g_file_faults.kill_in_copy; }

int RenameFaultDue() {
  if (g_file_faults.rename_errno == 0) return 0;
  // With renames_before_fault at 2, two calls return 0 and the third returns the errno and clears
  // it.
  if (g_file_faults.renames_before_fault > 0) {
    --g_file_faults.renames_before_fault;
    return 0;
  }
  const int fault = g_file_faults.rename_errno;
  g_file_faults.rename_errno = 0;
  return fault;
}

int LinkFaultDue() {
  const int fault = g_file_faults.link_errno;
  g_file_faults.link_errno = 0;
  return fault;
}

int TruncateFaultDue() {
  const int fault = g_file_faults.truncate_errno;
  g_file_faults.truncate_errno = 0;
  return fault;
}

bool RenameFaultIsNext() {
  return g_file_faults.rename_errno != 0 && g_file_faults.renames_before_fault == 0;
}

void FuzzCountCommand() {
  // Once its commands are used up each poll raises the interrupt, as a
  // Ctrl-C after every command would.
  if (!g_fuzz_limits.bound_commands) return;
  if (g_fuzz_limits.commands_left == 0) {
    g_interrupt_flag = 1;
  } else {
    --g_fuzz_limits.commands_left;
  }
}

bool FuzzNameAllowed(const char* name) {
  if (!g_fuzz_limits.confine_names) return true;
  if (std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
    return true;
  }
  errno = EACCES;
  return false;
}

void FuzzCountFileBytes(uint64_t n) {
  // Zero means no bound, so the count below must never reach it.
  if (g_fuzz_limits.file_bytes_left == 0) return;
  if (n >= g_fuzz_limits.file_bytes_left) {
    g_fuzz_limits.file_bytes_left = 1;  // stays bounded: every further byte interrupts
    g_interrupt_flag = 1;
  } else {
    g_fuzz_limits.file_bytes_left -= n;
  }
}

uint64_t HeldHeapSize(void* block) { return block == nullptr ? 0 : ::malloc_usable_size(block); }

// The block's own bytes are taken out first because the new size replaces them. With a cap of 100,
// 80 allocated and a block of 30, a size of 50 gives exactly 100 and is allowed; 51 passes the
// cap.
bool HeapCapPassed(void* block, uint64_t size) {
  return g_fuzz_limits.allocation_cap != 0 &&
         g_fuzz_limits.allocated - HeldHeapSize(block) + size > g_fuzz_limits.allocation_cap;
}

// The caller measures released before realloc or free, since the old block cannot be asked
// afterwards. A null block adds 0.
void AccountHeap(uint64_t released, void* block) {
  g_fuzz_limits.allocated = g_fuzz_limits.allocated - released + HeldHeapSize(block);
}

#endif  // KUV_TEST_HOOKS
