#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "server-bindings/pure/parse_int.h"

namespace orvikx::pure::page {

struct ParseLsnError {
  enum class Kind { NotEnoughSegments, TooManySegments, FileId, ByteOffset };
  Kind kind;
  // Set for FileId and ByteOffset.
  parse_int::ParseIntError source{parse_int::IntErrorKind::Empty};

  std::string to_string() const;
  std::string debug() const;
};

// A write-ahead-log position: the file id is the high half.
struct Lsn {
  std::uint32_t file_id = 0;
  std::uint32_t byte_offset = 0;

  // "16/B374D848": two hexadecimal numbers separated by one '/', nothing trimmed.
  static std::expected<Lsn, ParseLsnError> from_str(std::string_view text);
  std::uint64_t as_u64() const { return (static_cast<std::uint64_t>(file_id) << 32) | byte_offset; }
  explicit operator std::uint64_t() const { return as_u64(); }
  bool operator==(const Lsn&) const = default;
};

}  // namespace orvikx::pure::page
