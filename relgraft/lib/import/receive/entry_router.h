#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "relgraft/lib/import/file_name.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// The pg_default tablespace: the one of the main data directory's archive.
inline constexpr std::uint32_t kDefaultTablespaceOid = 1663;

// What the router needs to know of both sides.
struct RouterSetup {
  const RemoteState& remote;
  // Local reltablespace as stored -> directory relative to the data directory.
  const std::map<std::uint32_t, std::string>& local_tablespace_dirs;
  std::string data_dir;
  std::string scratch_dir;
  int backend_id = 0;
};

namespace routes {
struct Skip {};
// A relation file, written under its temporary name.
struct RelationFile {
  std::string path;
  RemoteFileDesc key;  // the file map's key
  bool main_segment0 = false;
  std::uint32_t relkind = 0;  // the local relation's
  Fork fork = Fork::Main;
  std::uint32_t segment = 0;
};
// A write-ahead-log segment or a transaction status file.
struct ScratchFile {
  enum class Kind { Wal, Slru };
  std::string path;
  Kind kind = Kind::Wal;
  // The WAL segment's name, or the status file's path inside the scratch directory.
  std::string name;
};
struct ControlFile {};
}  // namespace routes

using Route = std::variant<routes::Skip, routes::RelationFile, routes::ScratchFile, routes::ControlFile>;

// Decides where each regular file of the backup goes.
class EntryRouter {
 public:
  explicit EntryRouter(const RouterSetup& setup);

  // `tablespace` is the OID of the tablespace whose archive holds the entry;
  // none when the archive does not tell.
  Route route(std::optional<std::uint32_t> tablespace, std::string_view path) const;

 private:
  struct Match {
    RemoteFileDesc key;
    LocalFileDesc local;
  };
  // A remote tablespace and its database directory as its archive names it.
  struct ArchiveDir {
    std::uint32_t tablespace;
    std::string dir;       // "base/<db>", or "PG_.../<db>" inside a tablespace archive
    std::string full_dir;  // relative to the remote data directory
  };

  std::optional<Route> route_relation(std::optional<std::uint32_t> tablespace, std::string_view dir,
                                      std::string_view name) const;
  std::vector<std::uint32_t> candidates(std::optional<std::uint32_t> tablespace, std::string_view dir) const;

  std::unordered_map<std::uint64_t, Match> files_;  // (resolved tablespace, file number)
  std::vector<ArchiveDir> archive_dirs_;
  std::map<std::uint32_t, std::string> local_dirs_;
  std::string data_dir_;
  std::string scratch_dir_;
  std::string temp_prefix_;  // "t<backend id>_"
};

}  // namespace relgraft
