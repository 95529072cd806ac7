#include "platform/memory.h"

#include <cstdlib>

#ifdef KUV_FUZZ_BUILD
#include <malloc.h>

#include "platform/fuzz_limits.h"
#endif

namespace {
uint32_t g_fail_countdown = 0;  // 0: never fail; n: the nth request from now fails

bool InjectedFailure() {
  if (g_fail_countdown == 0) return false;
  if (--g_fail_countdown == 0) return true;
  return false;
}
}  // namespace

#ifdef KUV_FUZZ_BUILD
// The fuzz build caps the heap the editor holds, so that a command string
// that doubles a register gets MEM like a real full heap does.
namespace {
bool PastCap(uint64_t released, uint32_t size) {
  return g_fuzz_limits.allocation_cap != 0 &&
         g_fuzz_limits.allocated - released + size > g_fuzz_limits.allocation_cap;
}
uint64_t HeldSize(void* block) { return block == nullptr ? 0 : malloc_usable_size(block); }
}  // namespace

void* ZAllocate(uint32_t size) {
  if (size == 0 || InjectedFailure() || PastCap(0, size)) return nullptr;
  void* block = std::malloc(size);
  g_fuzz_limits.allocated += HeldSize(block);
  return block;
}

void* ZReallocate(void* block, uint32_t size) {
  const uint64_t old_size = HeldSize(block);
  if (size == 0 || InjectedFailure() || PastCap(old_size, size)) return nullptr;
  void* moved = std::realloc(block, size);
  if (moved != nullptr) g_fuzz_limits.allocated = g_fuzz_limits.allocated - old_size + HeldSize(moved);
  return moved;
}

void ZFree(void* block) {
  g_fuzz_limits.allocated -= HeldSize(block);
  std::free(block);
}
#else
void* ZAllocate(uint32_t size) {
  if (size == 0 || InjectedFailure()) return nullptr;
  return std::malloc(size);
}

void* ZReallocate(void* block, uint32_t size) {
  if (size == 0 || InjectedFailure()) return nullptr;
  return std::realloc(block, size);
}

void ZFree(void* block) { std::free(block); }
#endif

void ZFailAllocationAfter(uint32_t n) { g_fail_countdown = n; }
