#pragma once

#include <array>
#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::bootstrap {

// The subdirectories of a new data directory, parents before children.
inline constexpr std::array<std::string_view, 21> kSubdirs = {
    "global",       "pg_commit_ts",         "pg_dynshmem",          "pg_notify",   "pg_serial",
    "pg_snapshots", "pg_subtrans",          "pg_twophase",          "pg_multixact", "pg_multixact/members",
    "pg_multixact/offsets", "base",         "base/1",               "pg_replslot", "pg_tblspc",
    "pg_stat",      "pg_stat_tmp",          "pg_xact",              "pg_logical",  "pg_logical/snapshots",
    "pg_logical/mappings",
};

inline constexpr std::string_view kPgVersion = "15\n";
inline constexpr std::string_view kOrvikVersion = "1.5.2\n";

// 0700, or 0750 when group access is allowed.
unsigned dir_mode(const params::Opt& opt);
// 0600, or 0640 when group access is allowed.
unsigned file_mode(const params::Opt& opt);

// The subdirectory tree, archive_status in the WAL directory, then the version files.
// Every directory gets the data directory's mode, so that the umask cannot open it up.
Result<void> create_subdirs(const params::Opt& opt);

}  // namespace orvik_bootstrap::bootstrap
