#pragma once

#include <filesystem>

#include "bootstrap/error.h"

namespace orvik_bootstrap::fsync_pgdata {

// Flushes every file and directory of the cluster to disk, in two passes.
Result<void> fsync_pgdata(const std::filesystem::path& data_dir, const std::filesystem::path& wal_dir);

}  // namespace orvik_bootstrap::fsync_pgdata
