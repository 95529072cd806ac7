#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/test_hooks.h"

namespace {
// A large block (the edit buffer holding a big file) grows by at least a
// half each time it is really reallocated, and asks for huge pages: one
// fault then maps 2 MB instead of 4 KB, which makes filling fresh memory
// several times cheaper. The room beyond the size asked for is address
// space only until it is used, and a growth that fits in it costs nothing.
// Huge pages need whole aligned 2 MB stretches of the mapping, which small
// steps of growth would never leave untouched. The advice covers every page
// the block touches, so a block with a mapping of its own keeps it in one
// piece, which realloc then grows or moves by remapping, never by copying.
constexpr uintptr_t kPage = 4096;
constexpr uint64_t kHugePage = uint64_t{2} << 20;
constexpr uint32_t kLargeBlock = 4u << 20;

void AdviseHugePages(void* block, uint64_t size) {
  if (block == nullptr || size < kLargeBlock) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + kPage - 1) & ~(kPage - 1);
  // Only advice: where it is refused the block works the same.
  (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The size to allocate when a large block must grow to size bytes, or to
// expected bytes later on.
uint32_t RoomyLargeSize(uint32_t size, uint64_t expected) {
  const uint64_t wanted = std::max(uint64_t{size} + size / 2, expected);
  const uint64_t roomy = (wanted + kHugePage - 1) & ~(kHugePage - 1);
  return roomy > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(roomy);
}

// Grows a block to size (kLargeBlock or more) bytes, advising the mapping
// it then has as a whole. A block aligned inside a mapping of its own would
// leave the pages before it out of the advice, which splits the mapping in
// two; realloc can then no longer remap it and copies the whole text into a
// new block, holding both at once.
void* GrowLargeBlock(void* block, uint32_t size) {
  void* grown = std::realloc(block, size);
  if (grown != nullptr) AdviseHugePages(grown, ::malloc_usable_size(grown));
  return grown;
}
}  // namespace

// The tests' failing allocation and the fuzz targets' heap cap are test
// hooks (platform/test_hooks.h): in the installed program they fold away.
void* ZAllocate(uint32_t size) {
  if (size == 0 || AllocationFaultDue() || HeapCapPassed(nullptr, size)) return nullptr;
  void* block = std::malloc(size);
  AccountHeap(0, block);
  AdviseHugePages(block, size);
  return block;
}

void* ZReallocate(void* block, uint32_t size) { return ZReallocateToward(block, size, size); }

void* ZReallocateToward(void* block, uint32_t size, uint64_t expected) {
  if (size == 0 || AllocationFaultDue() || HeapCapPassed(block, size)) return nullptr;
  // Blocks only grow: one that holds size bytes already stays as it is.
  if (block != nullptr && ::malloc_usable_size(block) >= size) return block;
  const uint64_t held = HeldHeapSize(block);
  const uint64_t wanted = std::max<uint64_t>(size, expected);
  const uint32_t room = wanted < kLargeBlock ? static_cast<uint32_t>(wanted) : RoomyLargeSize(size, expected);
  void* grown = nullptr;
  if (!HeapCapPassed(block, room)) {
    grown = room < kLargeBlock ? std::realloc(block, room) : GrowLargeBlock(block, room);
  }
  // A roomy block the heap refuses may still be had at the size asked for.
  if (grown == nullptr && room != size) {
    grown = std::realloc(block, size);
    if (grown != nullptr) AdviseHugePages(grown, ::malloc_usable_size(grown));
  }
  if (grown != nullptr) AccountHeap(held, grown);
  return grown;
}

uint64_t ZCapacity(void* block) { return block == nullptr ? 0 : ::malloc_usable_size(block); }

void ZFree(void* block) {
  AccountHeap(HeldHeapSize(block), nullptr);
  std::free(block);
}
