/*
 * Keeps the fuzz bounds and applies them: a name that could leave the current directory is refused
 * with EACCES, and using up the file bytes raises the interrupt flag.
 */
#include "platform/fuzz_limits.h"

#ifdef KUV_FUZZ_BUILD

#include <cerrno>
#include <cstring>

#include "platform/console.h"

FuzzLimits g_fuzz_limits = {false, 0, 0, 0, false, 0};

bool FuzzNameAllowed(const char* name) {
  if (!g_fuzz_limits.confine_names) return true;
  if (std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
      std::strcmp(name, "..") != 0) {
    return true;
  }
  errno = EACCES;
  return false;
}

void FuzzCountFileBytes(uint64_t n) {
  if (g_fuzz_limits.file_bytes_left == 0) return;
  // With 10 left, 4 bytes leave 6; 6 more interrupt.
  if (n >= g_fuzz_limits.file_bytes_left) {
    g_fuzz_limits.file_bytes_left = 1;  // stays bounded: every further byte interrupts
    g_interrupt_flag = 1;
  } else {
    g_fuzz_limits.file_bytes_left -= n;
  }
}

#endif  // KUV_FUZZ_BUILD
