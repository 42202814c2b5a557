/*
 * Maps each tar entry's path, together with its archive's tablespace, to a Route. The constructor
 * indexes the remote file map by resolved tablespace and file number. For each remote tablespace
 * directory it keeps both the full path and the shorter form that the tablespace's own archive
 * uses. route tries relation files first, through candidates and route_relation. It then
 * recognizes WAL segments, transaction status files and the control file by their directory and
 * name, and skips anything else.
 */
#include "relgraft/lib/import/receive/entry_router.h"

#include <algorithm>

#include "relgraft/lib/import/file_name.h"
#include "relgraft/lib/import/path_join.h"
#include "relgraft/lib/import/receive/import_files.h"

namespace relgraft {

namespace {

std::uint64_t file_key(std::uint32_t tablespace, std::uint32_t file_number) {
  // The tablespace goes in the high 32 bits and the file number in the low 32, so each pair gets
  // its own key.
  return (static_cast<std::uint64_t>(tablespace) << 32) | file_number;
}

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  });
}

// A tablespace's archive names its files relative to the tablespace's
// location: "pg_tblspc/<oid>/PG_.../<db>" becomes "PG_.../<db>".
std::string archive_relative(const std::string& path, std::uint32_t tablespace) {
  // Splits on every '/': "pg_tblspc/16400/PG_x/5" gives four parts.
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
    parts.push_back(rest.substr(0, slash));
  parts.push_back(rest);
  // Any other shape, another tablespace's OID or a non-numeric last part keeps the path whole, so
  // dir then equals full_dir.
  if (parts.size() != 4 || parts[0] != "pg_tblspc" || parse_strict_u32(parts[1]) != tablespace ||
      !parts[2].starts_with("PG_") || !parse_strict_u32(parts[3]))
    return path;
  return std::string(parts[2]) + "/" + std::string(parts[3]);
}

}  // namespace

EntryRouter::EntryRouter(const RouterSetup& setup)
    : local_dirs_(setup.local_tablespace_dirs),
      data_dir_(setup.data_dir),
      scratch_dir_(setup.scratch_dir),
      temp_prefix_(temp_file_prefix(setup.backend_id)) {
  const auto resolve = [&](std::uint32_t stored) {
    // A stored tablespace of 0 is resolved to the remote default tablespace, so the keys and the
    // directories use the same OID.
    return stored == 0 ? setup.remote.remote_default_tablespace_oid : stored;
  };
  // emplace keeps the first entry for a key; a later duplicate is not stored.
  for (const auto& [key, local] : setup.remote.file_map)
    files_.emplace(file_key(resolve(key.reltablespace), key.relfilenode), Match{key, local});
  for (const auto& [stored, path] : setup.remote.remote_tablespace_dirs) {
    const std::uint32_t tablespace = resolve(stored);
    archive_dirs_.push_back({tablespace, archive_relative(path, tablespace), path});
  }
}

std::vector<std::uint32_t> EntryRouter::candidates(std::optional<std::uint32_t> tablespace,
                                                   std::string_view dir) const {
  std::vector<std::uint32_t> out;
  if (tablespace) {
    // With a known tablespace, only that tablespace's archive-relative dir counts, so the result
    // holds at most one OID.
    for (const ArchiveDir& a : archive_dirs_)
      if (a.tablespace == *tablespace && a.dir == dir) return {*tablespace};
    return out;
  }
  // An archive of unknown tablespace: a directory of the main data
  // directory first, then the tablespaces that name their files alike.
  for (const ArchiveDir& a : archive_dirs_)
    if (a.full_dir == dir) out.push_back(a.tablespace);
  // Entries whose two forms are equal were already added by the loop above and are not listed
  // twice.
  for (const ArchiveDir& a : archive_dirs_)
    if (a.dir != a.full_dir && a.dir == dir) out.push_back(a.tablespace);
  return out;
}

std::optional<Route> EntryRouter::route_relation(std::optional<std::uint32_t> tablespace, std::string_view dir,
                                                 std::string_view name) const {
  const std::vector<std::uint32_t> tablespaces = candidates(tablespace, dir);
  if (tablespaces.empty()) return std::nullopt;
  const auto parsed = parse_relation_file_name(name);
  if (!parsed) return std::nullopt;
  // The first candidate whose file number is in the map wins.
  for (std::uint32_t t : tablespaces) {
    const auto found = files_.find(file_key(t, parsed->file.number));
    if (found == files_.end()) continue;
    const Match& match = found->second;
    const auto local_dir = local_dirs_.find(match.local.reltablespace);
    // A mapped file whose local tablespace has no directory is skipped rather than falling through
    // to the checks in route.
    if (local_dir == local_dirs_.end()) return routes::Skip{};
    std::string file = temp_prefix_ + std::to_string(match.local.relfilenode);
    // The name past `digits` characters is kept. With prefix "t7_" and local relfilenode 20001, a
    // remote "16384.2" whose number takes five characters becomes "t7_20001.2".
    file += name.substr(parsed->file.digits);
    return routes::RelationFile{join_path(join_path(data_dir_, local_dir->second), file), match.key,
                                parsed->main_segment0, match.local.relkind, parsed->fork, parsed->segment};
  }
  return std::nullopt;
}

Route EntryRouter::route(std::optional<std::uint32_t> tablespace, std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  // A path with no slash has an empty dir, which matches no archive directory.
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path ending in '/' has an empty name.
  if (name.empty()) return routes::Skip{};
  if (auto relation = route_relation(tablespace, dir, name)) return *relation;
  using Kind = routes::ScratchFile::Kind;
  // WAL segments must be 24 hex characters directly under pg_wal. They are flattened into the
  // scratch directory by name alone.
  if (dir == "pg_wal" && name.size() == 24 && is_hex(name))
    return routes::ScratchFile{join_path(scratch_dir_, name), Kind::Wal, std::string(name)};
  // pg_xact names must be four hex characters, while multixact names may be any length of hex.
  // These keep their whole path under the scratch directory.
  if ((dir == "pg_xact" && name.size() == 4 && is_hex(name)) ||
      ((dir == "pg_multixact/offsets" || dir == "pg_multixact/members") && is_hex(name)))
    return routes::ScratchFile{join_path(scratch_dir_, path), Kind::Slru, std::string(path)};
  if (dir == "global" && name == "pg_control") return routes::ControlFile{};
  return routes::Skip{};
}

}  // namespace relgraft
