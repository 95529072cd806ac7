#include "platform/memory.h"

#include <cstdlib>

namespace {
uint32_t g_fail_countdown = 0;  // 0: never fail; n: the nth request from now fails

bool InjectedFailure() {
  if (g_fail_countdown == 0) return false;
  if (--g_fail_countdown == 0) return true;
  return false;
}
}  // namespace

void* ZAllocate(uint32_t size) {
  if (size == 0 || InjectedFailure()) return nullptr;
  return std::malloc(size);
}

void* ZReallocate(void* block, uint32_t size) {
  if (size == 0 || InjectedFailure()) return nullptr;
  return std::realloc(block, size);
}

void ZFree(void* block) { std::free(block); }

void ZFailAllocationAfter(uint32_t n) { g_fail_countdown = n; }
