#pragma once

#include <cstdint>

// The server's storage sizes that received relation, WAL and transaction
// status files are checked against. bindings/storage_layout.cpp holds them
// against the server's own headers at build time.
namespace orvikx::pure::storage_layout {

inline constexpr std::uint32_t kBlockSize = 8192;          // BLCKSZ
inline constexpr std::uint32_t kSegmentBlocks = 131072;    // RELSEG_SIZE
inline constexpr std::uint32_t kSlruPagesPerSegment = 32;  // SLRU_PAGES_PER_SEGMENT
inline constexpr std::uint64_t kMinWalSegmentSize = std::uint64_t{1} << 20;  // WalSegMinSize
inline constexpr std::uint64_t kMaxWalSegmentSize = std::uint64_t{1} << 30;  // WalSegMaxSize
inline constexpr std::uint64_t kControlFileDataSize = 296;                  // sizeof(ControlFileData)

// One whole relation segment: every segment of a fork but its last has this size.
inline constexpr std::uint64_t kSegmentBytes = std::uint64_t{kBlockSize} * kSegmentBlocks;
// The largest transaction status (SLRU) file.
inline constexpr std::uint64_t kSlruSegmentBytes = std::uint64_t{kBlockSize} * kSlruPagesPerSegment;

// A WAL segment size the server accepts: a power of two from 1 MiB to 1 GiB.
constexpr bool is_valid_wal_segment_size(std::uint64_t size) {
  return size >= kMinWalSegmentSize && size <= kMaxWalSegmentSize && (size & (size - 1)) == 0;
}

}  // namespace orvikx::pure::storage_layout
