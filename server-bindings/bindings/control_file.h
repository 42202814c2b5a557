#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

// A control file received from another server, read with the server's own
// layout (ControlFileData) and checksum.
namespace orvikx::bindings::control_file {

// What an import needs of a control file that checks.
struct Facts {
  std::uint32_t wal_segment_size = 0;
};

enum class Problem {
  TooShort,            // fewer bytes than ControlFileData
  BadCrc,              // the CRC-32C over the bytes before its crc field differs
  BadWalSegmentSize,   // not a WAL segment size the server accepts
};

// The size of the server's ControlFileData.
std::size_t data_size() noexcept;

// Checks the image as the server checks its own control file when it reads it.
std::expected<Facts, Problem> read(std::string_view image) noexcept;

}  // namespace orvikx::bindings::control_file
