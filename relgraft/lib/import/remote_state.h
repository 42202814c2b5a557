#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace relgraft {

// A remote relation's files: its tablespace as stored in pg_class (0 for the
// database's default) and its file number.
struct RemoteFileDesc {
  std::uint32_t reltablespace = 0;
  std::uint32_t relfilenode = 0;
  bool operator==(const RemoteFileDesc&) const = default;
};

struct RemoteFileDescHash {
  std::size_t operator()(const RemoteFileDesc& d) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t(d.reltablespace) << 32) | d.relfilenode);
  }
};

using RemoteFileSet = std::unordered_set<RemoteFileDesc, RemoteFileDescHash>;

// The local relation that receives a remote relation's files.
struct LocalFileDesc {
  std::uint32_t relkind = 0;
  std::uint32_t reltablespace = 0;  // as stored: 0 for the default
  std::uint32_t relfilenode = 0;
  std::uint32_t oid = 0;
  std::uint32_t reltoastrelid = 0;
};

// A later insert with an equal key replaces the earlier value.
using FileMap = std::unordered_map<RemoteFileDesc, LocalFileDesc, RemoteFileDescHash>;

// What the verification hands to the backup step.
struct RemoteState {
  FileMap file_map;
  // Remote reltablespace as stored -> the remote file path up to its last '/'
  // ("base/16384", "pg_tblspc/16400/PG_15_202209061/16384").
  std::map<std::uint32_t, std::string> remote_tablespace_dirs;
  std::string rel_oids;
  std::uint32_t remote_database_oid = 0;
  // What a reltablespace of 0 means remotely: the database's own default.
  std::uint32_t remote_default_tablespace_oid = 0;
};

}  // namespace relgraft
