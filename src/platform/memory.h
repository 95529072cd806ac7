// The heap, with 32-bit sizes. A failed allocation returns null and is
// reported by the caller (MEM); it is never a crash. Tests can make the
// Nth allocation from now on fail (ZFailAllocationAfter, a test hook).
#pragma once

#include <cstdint>

[[nodiscard]] void* ZAllocate(uint32_t size);
// Keeps the contents; may move the block. Returns null and leaves the block
// as it was on failure.
[[nodiscard]] void* ZReallocate(void* block, uint32_t size);
void ZFree(void* block);
