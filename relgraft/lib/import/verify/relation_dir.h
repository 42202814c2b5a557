#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace relgraft {

// Where a permanent relation's files lie, from the catalogs.
struct RelationPlace {
  // The relation's tablespace, the database's own where pg_class says 0.
  std::uint32_t tablespace = 0;
  std::uint32_t database = 0;
  std::uint32_t relfilenode = 0;
};

// The directory of `path` (a relation file path relative to the data
// directory, as pg_relation_filepath gives it) when the path is exactly where
// the server keeps such a relation: "base/<database>/<relfilenode>" in
// pg_default, "pg_tblspc/<tablespace>/PG_<version>/<database>/<relfilenode>"
// in another tablespace. Anything else (another place, "." or "..", an empty
// component) gives none: files are written only into relation directories.
std::optional<std::string_view> relation_directory(std::string_view path, const RelationPlace& place);

}  // namespace relgraft
