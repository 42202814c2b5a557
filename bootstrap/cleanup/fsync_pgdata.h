#pragma once

#include <filesystem>
#include <functional>

#include "bootstrap/error.h"

namespace orvik_bootstrap::fsync_pgdata {

// Flushes every file and directory of the cluster to disk, in two passes over
// the data directory, the WAL directory and pg_tblspc: the first starts the
// write-back of every file, the second flushes each file and directory; then
// the two top directories' entries in their parents.
Result<void> fsync_pgdata(const std::filesystem::path& data_dir, const std::filesystem::path& wal_dir);

// Calls `action` for every regular file under `root`, contents before their
// directory, without following links below the root.
Result<void> walkdir(const std::filesystem::path& root,
                     const std::function<Result<void>(const std::filesystem::path&)>& action);
// Opens the file read-only and asks for its dirty pages to be written back,
// without waiting for them (the first pass).
Result<void> pre_sync_fname(const std::filesystem::path& path);
// Opens the file write-only (no creation, no truncation) and flushes it.
Result<void> fsync_fname(const std::filesystem::path& path);

}  // namespace orvik_bootstrap::fsync_pgdata
