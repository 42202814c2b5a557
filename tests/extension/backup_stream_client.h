#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace extension_tests {

// A tar entry as a client saw it go by; size is nullopt when the header's size
// field does not read (the rest of that archive is then not looked at).
struct SeenTarEntry {
  std::string archive;
  std::string path;
  std::optional<std::uint64_t> size;
};

// What a plain libpq replication client saw of one BASE_BACKUP. Nothing of
// the archives is kept but their entry list.
struct BaseBackupRun {
  // The command ran to its completion.
  bool completed = false;
  std::string error;
  // The server's notices and warnings.
  std::vector<std::string> notices;
  // The result rows before and after the archives, values joined by ','.
  std::vector<std::string> rows;
  std::vector<std::string> archives;
  // Copy-data messages by their type byte.
  std::map<char, std::uint64_t> message_types;
  // Bytes of archive data ('d' messages, without the type byte).
  std::uint64_t archive_bytes = 0;
  std::vector<SeenTarEntry> entries;

  std::optional<SeenTarEntry> entry(const std::string& path) const;
};

// Runs a replication command over a new physical replication connection
// (conninfo plus replication=true) and reads its answer to the end, bounded by
// `timeout`.
BaseBackupRun run_base_backup(const std::string& conninfo, const std::string& command,
                              std::chrono::seconds timeout = std::chrono::seconds(120));

}  // namespace extension_tests
