/*
 * Tests RawVec, a growable byte block. try_reserve_internal picks the new capacity from the
 * length, the additional bytes and whether growth is amortized. The other tests check that growing
 * keeps the contents. They also check that a length plus additional that overflows size_t reports
 * CapacityOverflow, and that a failed allocation reports Allocation and leaves the old block, its
 * capacity and its bytes unchanged.
 */
#include "server-bindings/pure/alloc_collections/raw_vec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using orvikx::pure::alloc_collections::raw_vec::Allocation;
using orvikx::pure::alloc_collections::raw_vec::CapacityOverflow;
using orvikx::pure::alloc_collections::raw_vec::RawVec;

struct Reserve {
  std::size_t capacity_before;
  std::size_t length;
  std::size_t additional;
  bool amortized;
  std::size_t capacity_after;
};

// Failure reports show the case's numbers rather than its memory.
void PrintTo(const Reserve& r, std::ostream* os) {
  *os << "capacity " << r.capacity_before << ", length " << r.length << ", +" << r.additional
      << (r.amortized ? " amortized" : " exact");
}

class RawVecReserve : public ::testing::TestWithParam<Reserve> {};

TEST_P(RawVecReserve, ChoosesTheNewCapacity) {
  const Reserve& r = GetParam();
  RawVec v;
  // The starting capacity is set with an exact reserve from length 0, so it equals
  // capacity_before.
  if (r.capacity_before) {
    ASSERT_TRUE(v.try_reserve_exact(0, r.capacity_before));
  }
  ASSERT_TRUE(v.try_reserve_internal(r.length, r.additional, r.amortized));
  EXPECT_EQ(v.capacity(), r.capacity_after);
}

// Worked numbers: 50 + 50 fits in 100, so nothing changes. For 100 + 1 amortized, max(2 × 100,
// 101) = 200, while exact growth gives 101. For 100 + 150, 250 exceeds double, so it wins.
INSTANTIATE_TEST_SUITE_P(Rules, RawVecReserve,
                         ::testing::Values(Reserve{0, 0, 10, true, 10},    // empty: exactly what is needed
                                           Reserve{100, 50, 50, true, 100},  // room enough: unchanged
                                           Reserve{100, 100, 1, true, 200},  // doubling covers it
                                           Reserve{100, 100, 1, false, 101},  // exact growth
                                           Reserve{100, 100, 150, true, 250}));  // more than double

TEST(RawVecTest, KeepsContentsWhenGrowing) {
  RawVec v;
  ASSERT_TRUE(v.try_reserve(0, 4));
  std::memcpy(v.ptr(), "abcd", 4);
  ASSERT_TRUE(v.try_reserve(4, 1000));
  EXPECT_EQ(std::string(v.ptr(), 4), "abcd");
}

TEST(RawVecTest, OverflowOfTheMachineWord) {
  RawVec v;
  ASSERT_TRUE(v.try_reserve(0, 8));
  // SIZE_MAX + 1 wraps, so the reserve fails as CapacityOverflow instead of attempting an
  // allocation.
  auto r = v.try_reserve(SIZE_MAX, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<CapacityOverflow>(r.error()));
}

TEST(RawVecTest, FailedAllocationLeavesTheOldBlock) {
  RawVec v;
  ASSERT_TRUE(v.try_reserve(0, 8));
  std::memcpy(v.ptr(), "12345678", 8);
  char* before = v.ptr();
  // 8 + SIZE_MAX / 2 does not overflow, so this reaches the allocator and fails there.
  auto r = v.try_reserve_exact(8, SIZE_MAX / 2);
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<Allocation>(r.error()));
  EXPECT_EQ(v.ptr(), before);
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_EQ(std::string(v.ptr(), 8), "12345678");
}

}  // namespace
