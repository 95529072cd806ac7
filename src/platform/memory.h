// The heap, with 32-bit sizes. A failed allocation returns null and is
// reported by the caller (MEM); it is never a crash. Tests can make the
// Nth allocation from now on fail (ZFailAllocationAfter, a test hook).
#pragma once

#include <cstdint>

[[nodiscard]] void* ZAllocate(uint32_t size);
// Keeps the contents; may move the block. Returns null and leaves the block
// as it was on failure.
[[nodiscard]] void* ZReallocate(void* block, uint32_t size);
// ZReallocate for a block that is expected to grow, step by step, to about
// expected bytes: the step that really has to reallocate takes room for
// all of it at once (address space only until it is used), so the later
// steps cost nothing. Each step is an allocation all the same (it can
// fail); when the heap refuses the roomy block, the size asked for is
// tried.
[[nodiscard]] void* ZReallocateToward(void* block, uint32_t size, uint64_t expected);
// How many bytes the block can hold without reallocating (0 for null).
uint64_t ZCapacity(void* block);
void ZFree(void* block);
