#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The heap places a block of this size or more in a mapping of its own,
// after a header of 16 bytes and with the end rounded up to a page: a
// request 24 bytes short of whole huge pages gets a mapping of exactly
// that many, which the kernel places on a huge-page boundary, so that even
// its first huge page can be one.
constexpr uint64_t kMappingOverhead = 24;

// The size to allocate when a large block must grow to size bytes, or to
// expected bytes later on.
uint32_t RoomyLargeSize(uint32_t size, uint64_t expected) {
  const uint64_t wanted = std::max(uint64_t{size} + size / 2, expected) + kMappingOverhead;
  const uint64_t roomy = ((wanted + kHugePage - 1) & ~(kHugePage - 1)) - kMappingOverhead;
  return roomy > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(roomy);
}

// The heap wrote its header into the first page of a fresh mapping before
// the advice, which made that page a small one and would keep its whole
// huge page small; a mapping that starts on a huge page has that page
// made a huge one at once.
// (Linux 6.1 and later; older kernels refuse it, the C library may not name it.)
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif
void CollapseFirstHugePage(void* block) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  if ((start & (kHugePage - 1)) >= kPage) return;
  (void)::madvise(reinterpret_cast<void*>(start & ~(kHugePage - 1)), kHugePage, kCollapse);
}

// Grows a block to size (kLargeBlock or more) bytes. A large block is
// remapped; a small one moves into a fresh block, advised before the text
// is copied into it, so that its first pages can be huge ones as well.
void* GrowLargeBlock(void* block, uint32_t size) {
  if (block != nullptr && ::malloc_usable_size(block) >= kLargeBlock) {
    void* grown = std::realloc(block, size);
    if (grown != nullptr) AdviseHugePages(grown, ::malloc_usable_size(grown));
    return grown;
  }
  void* fresh = std::malloc(size);
  if (fresh == nullptr) return nullptr;
  AdviseHugePages(fresh, ::malloc_usable_size(fresh));
  CollapseFirstHugePage(fresh);
  if (block != nullptr) {
    std::memcpy(fresh, block, ::malloc_usable_size(block));
    std::free(block);
  }
  return fresh;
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
  if (!HeapCapPassed(block, room)) grown = room < kLargeBlock ? std::realloc(block, room) : GrowLargeBlock(block, room);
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
