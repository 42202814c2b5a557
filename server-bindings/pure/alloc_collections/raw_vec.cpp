/*
 * Owns a byte buffer's block and grows it on request through the fallible allocators. A failed
 * growth leaves the old block and its bytes in place, and cap_ of 0 means no block is owned.
 */
#include "server-bindings/pure/alloc_collections/raw_vec.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvikx::pure::alloc_collections::raw_vec {

RawVec::~RawVec() {
  if (cap_ != 0) alloc::Allocator::deallocate(ptr_);
}

// The source is left empty, so its destructor frees nothing.
RawVec::RawVec(RawVec&& other) noexcept
    : ptr_(std::exchange(other.ptr_, nullptr)), cap_(std::exchange(other.cap_, 0)) {}

RawVec& RawVec::operator=(RawVec&& other) noexcept {
  if (this != &other) {
    // The current block is freed before the other's is adopted. The self-move check keeps a buffer
    // from freeing its own block.
    if (cap_ != 0) alloc::Allocator::deallocate(ptr_);
    ptr_ = std::exchange(other.ptr_, nullptr);
    cap_ = std::exchange(other.cap_, 0);
  }
  return *this;
}

// The caller now owns the block and must free it with Allocator::deallocate. The capacity is
// forgotten.
char* RawVec::release() noexcept {
  cap_ = 0;
  return std::exchange(ptr_, nullptr);
}

std::expected<void, Error> RawVec::try_reserve_internal(std::size_t length, std::size_t additional,
                                                        bool amortized) noexcept {
  // Enough room is already there. Written as a subtraction so it cannot overflow.
  if (cap_ >= length && cap_ - length >= additional) return {};
  std::size_t required = 0;
  if (__builtin_add_overflow(length, additional, &required)) return std::unexpected(CapacityOverflow{});
  std::size_t doubled = 0;
  bool doubled_fits = !__builtin_mul_overflow(cap_, std::size_t{2}, &doubled);
  // Example: with cap 8, length 8 and additional 1, required is 9 and doubled is 16, so
  // try_reserve takes 16 and try_reserve_exact takes 9. With additional 20, required 28 beats 16
  // and is taken.
  std::size_t new_cap = (amortized && doubled_fits && doubled > required) ? doubled : required;

  if (cap_ == 0) {
    auto block = alloc::AllocatorBridge::allocate_block(1, new_cap);
    if (!block) return std::unexpected(Allocation{{new_cap, 1}});
    ptr_ = static_cast<char*>(*block);
    cap_ = new_cap;
    return {};
  }
  if (new_cap == cap_) return {};
  auto block = alloc::AllocatorBridge::allocate_block(1, new_cap);
  // The old block and its bytes stay as they were.
  if (!block) return std::unexpected(Allocation{{new_cap, 1}});
  // The bytes are copied into the new block before the old block is freed.
  std::memcpy(*block, ptr_, std::min(cap_, new_cap));
  alloc::AllocatorBridge::deallocate_block(ptr_);
  ptr_ = static_cast<char*>(*block);
  cap_ = new_cap;
  return {};
}

}  // namespace orvikx::pure::alloc_collections::raw_vec
