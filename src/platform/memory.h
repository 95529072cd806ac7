// The heap, with 32-bit sizes. A failed allocation returns null and is
// reported by the caller (MEM); it is never a crash. Tests can make the
// Nth allocation from now on fail.
#pragma once

#include <cstdint>

[[nodiscard]] void* ZAllocate(uint32_t size);
// Keeps the contents; may move the block. Returns null and leaves the block
// as it was on failure.
[[nodiscard]] void* ZReallocate(void* block, uint32_t size);
void ZFree(void* block);

// Test support: fail the nth allocation or reallocation from now on
// (1 = the next one); 0 turns failure injection off.
void ZFailAllocationAfter(uint32_t n);
