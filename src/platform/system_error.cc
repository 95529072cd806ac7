/*
 * Turns errno into text; call it before another call overwrites errno.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

std::string ZLastSystemErrorText() {
  if (errno == 0) return std::string();
  return std::string(std::strerror(errno));
}
