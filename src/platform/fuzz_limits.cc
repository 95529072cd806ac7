#include "platform/fuzz_limits.h"

#ifdef KUV_FUZZ_BUILD

#include <cerrno>
#include <cstring>

FuzzLimits g_fuzz_limits = {false, 0, 0, 0, false};

bool FuzzNameAllowed(const char* name) {
  if (!g_fuzz_limits.confine_names) return true;
  if (std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
      std::strcmp(name, "..") != 0) {
    return true;
  }
  errno = EACCES;
  return false;
}

#endif  // KUV_FUZZ_BUILD
