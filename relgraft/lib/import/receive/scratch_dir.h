#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "relgraft/lib/error.h"

namespace relgraft {

// Where the write-ahead log and the transaction status files of one import
// go, named after the import's label.
struct ScratchDir {
  std::string label;
  std::string path;  // <data dir>/pg_wal/<label>
};

// Creates "pg_wal/<label>" below the data directory, and inside it pg_xact,
// pg_multixact, pg_multixact/members and pg_multixact/offsets, each with the
// permission bits `mode`. The directory must be new: when another import took
// the label, the next millisecond's label is tried. On failure nothing is left.
std::expected<ScratchDir, Error> create_scratch_dir(const std::string& data_dir, std::uint32_t mode);
std::expected<ScratchDir, Error> create_scratch_dir_from(const std::string& data_dir, std::uint32_t mode,
                                                         std::uint64_t millis);

}  // namespace relgraft
