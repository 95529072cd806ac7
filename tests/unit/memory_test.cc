// The heap's growth toward an expected size: the room taken at once, the
// steps after it, and failures, which must stay those of plain growth.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/test_hooks.h"

namespace {

constexpr uint32_t kMiB = 1u << 20;

// How many of the process's mappings a block's bytes and the heap's header
// just before them lie in. A large block in more than one can only be grown
// by copying it whole.
int MappingsHolding(const void* block, uint64_t size) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(block) - 2 * sizeof(size_t);
  const uintptr_t last = first + size;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return -1;
  int count = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2 && start < last && end > first)
      ++count;
  }
  std::fclose(maps);
  return count;
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_cap_ = g_fuzz_limits.allocation_cap; }
  void TearDown() override {
    ZFailAllocationAfter(0);
    g_fuzz_limits.allocation_cap = saved_cap_;
    ZFree(block_);
  }
  // A fresh small block holding a known pattern.
  void Start(uint32_t size) {
    block_ = ZAllocate(size);
    ASSERT_NE(block_, nullptr);
    pattern_.resize(size);
    for (uint32_t i = 0; i < size; ++i) pattern_[i] = static_cast<char>('a' + i % 23);
    std::memcpy(block_, pattern_.data(), size);
  }
  bool KeptPattern() const { return std::memcmp(block_, pattern_.data(), pattern_.size()) == 0; }

  void* block_ = nullptr;
  std::string pattern_;
  uint64_t saved_cap_ = 0;
};

// The first step takes room for all that is expected, the text moving
// with it; the steps after it keep the block where it is.
TEST_F(MemoryTest, GrowthTowardAnExpectedSizeTakesItsRoomAtOnce) {
  Start(128000);
  void* grown = ZReallocateToward(block_, 200000, 20 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  EXPECT_TRUE(KeptPattern());
  EXPECT_GE(ZCapacity(block_), 20 * kMiB);
  for (uint32_t size = 300000; size <= 20 * kMiB; size += 3 * kMiB) {
    EXPECT_EQ(ZReallocateToward(block_, size, 20 * kMiB), block_) << size;
    EXPECT_EQ(ZReallocate(block_, size), block_) << size;
  }
  EXPECT_TRUE(KeptPattern());
  // Past the room it grows again, by at least a half, keeping the text.
  grown = ZReallocate(block_, 23 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  EXPECT_GE(ZCapacity(block_), 23 * kMiB + 23 * kMiB / 2);
  EXPECT_TRUE(KeptPattern());
}

// Every step is an allocation that can fail, room or no room, and a
// failure leaves the block as it was.
TEST_F(MemoryTest, EveryStepCanFailAndLeavesTheBlock) {
  Start(128000);
  ZFailAllocationAfter(1);
  EXPECT_EQ(ZReallocateToward(block_, 200000, 20 * kMiB), nullptr);
  EXPECT_TRUE(KeptPattern());
  void* grown = ZReallocateToward(block_, 200000, 20 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  ZFailAllocationAfter(2);
  EXPECT_EQ(ZReallocateToward(block_, 300000, 20 * kMiB), block_);
  EXPECT_EQ(ZReallocateToward(block_, 400000, 20 * kMiB), nullptr);
  EXPECT_EQ(ZReallocateToward(block_, 400000, 20 * kMiB), block_);
  EXPECT_TRUE(KeptPattern());
}

// A heap that refuses the roomy block still gives the size asked for, and
// one that refuses that is a failure: the same as growing without the
// expectation.
TEST_F(MemoryTest, ARefusedRoomyBlockFallsBackToTheSizeAskedFor) {
  Start(128000);
  g_fuzz_limits.allocation_cap = g_fuzz_limits.allocated + 5 * kMiB;
  void* grown = ZReallocateToward(block_, 200000, 20 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  EXPECT_TRUE(KeptPattern());
  EXPECT_GE(ZCapacity(block_), 200000u);
  EXPECT_LT(ZCapacity(block_), 20 * kMiB);
  EXPECT_EQ(ZReallocateToward(block_, 10 * kMiB, 20 * kMiB), nullptr);
  EXPECT_TRUE(KeptPattern());
  grown = ZReallocateToward(block_, 4 * kMiB, 20 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  EXPECT_TRUE(KeptPattern());
}

// A block that becomes large, at once or step by step, lies in one mapping
// (the advice for huge pages covers all of it), so that growing it further
// remaps it instead of copying the text while both copies are held.
TEST_F(MemoryTest, ALargeBlockStaysOneMappingThatGrowsByRemapping) {
  Start(128000);
  void* grown = ZReallocateToward(block_, 200000, 20 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  EXPECT_EQ(MappingsHolding(block_, ZCapacity(block_)), 1);
  grown = ZReallocate(block_, 40 * kMiB);
  ASSERT_NE(grown, nullptr);
  block_ = grown;
  EXPECT_EQ(MappingsHolding(block_, ZCapacity(block_)), 1);
  EXPECT_TRUE(KeptPattern());
}

}  // namespace
