#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension_cluster.h"

namespace extension_tests {

// CRC-32C (Castagnoli), as the stand-in PartialLogUpdate records it.
std::uint32_t crc32c(std::string_view data);
std::optional<std::uint32_t> file_crc32c(const std::filesystem::path& path);

// One file of a relation: its fork and segment suffix ("", ".1", "_vm", "_fsm", ...).
struct RelationFile {
  std::string suffix;
  std::uint64_t size = 0;
  std::uint32_t crc32c = 0;
};

struct RelationFiles {
  // pg_relation_filepath: relative to the data directory.
  std::filesystem::path path;
  // Every fork and segment on disk, by suffix.
  std::vector<RelationFile> files;
};

// The files of a relation of a running cluster, read from its data directory
// (checkpoint first to see what a backup would send).
std::expected<RelationFiles, std::string> relation_files(const ExtensionCluster& cluster, const std::string& relation,
                                                         const std::string& dbname = "orvik");

}  // namespace extension_tests
