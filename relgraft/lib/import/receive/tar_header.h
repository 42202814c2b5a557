#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"

namespace relgraft {

inline constexpr std::size_t kTarBlockSize = 512;

// What the archive writer needs of one tar header.
struct TarHeader {
  std::string path;  // the ustar prefix and name joined
  char type = '0';
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the permission bits only
  std::int64_t mtime = 0;

  bool is_regular() const { return type == '0' || type == '\0'; }
};

// An end-of-archive block.
bool is_zero_block(const char* block);

// Reads the 512-byte header at `block`. A wrong checksum or an unreadable
// mode or time is Io; a size that is not a number is FileSizeParse.
std::expected<TarHeader, Error> parse_tar_header(const char* block);

// A numeric field: octal digits after optional blanks, ending at the field's
// end or in NULs and blanks; or the base-256 form (first byte 0x80).
std::optional<std::uint64_t> parse_tar_number(std::string_view field);

}  // namespace relgraft
