/*
 * Checks that a relation file path from the catalogs has exactly the shape the server uses for the
 * given tablespace, database and file number, and returns its directory. components cuts the path
 * at every '/', and names requires a component to parse to exactly the expected number.
 */
#include "relgraft/lib/import/verify/relation_dir.h"

#include <vector>

#include "relgraft/lib/import/file_name.h"
#include "relgraft/lib/import/split.h"

namespace relgraft {

namespace {

// The server's fixed OID of pg_default, whose relations lie below "base".
constexpr std::uint32_t kDefaultTablespaceOid = 1663;

// E.g. "base/5/10" gives {"base", "5", "10"}; a path without '/' gives one component.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (auto rest = std::optional(path); rest;) {
    auto parts = split(*rest, '/');
    out.push_back(parts ? parts->first : *rest);
    rest = parts ? std::optional(parts->second) : std::nullopt;
  }
  return out;
}

// Accepts only a component that parse_strict_u32 turns into exactly that number.
bool names(std::string_view component, std::uint32_t number) { return parse_strict_u32(component) == number; }

}  // namespace

std::optional<std::string_view> relation_directory(std::string_view path, const RelationPlace& place) {
  const auto c = components(path);
  const bool in_base = place.tablespace == kDefaultTablespaceOid && c.size() == 3 && c[0] == "base" &&
                       names(c[1], place.database) && names(c[2], place.relfilenode);
  // The version component is checked only to start with "PG_" and be longer than that prefix; what
  // follows is not compared.
  const bool in_tablespace = place.tablespace != kDefaultTablespaceOid && c.size() == 5 && c[0] == "pg_tblspc" &&
                             names(c[1], place.tablespace) && c[2].starts_with("PG_") && c[2].size() > 3 &&
                             names(c[3], place.database) && names(c[4], place.relfilenode);
  if (!in_base && !in_tablespace) return std::nullopt;
  // Cuts the last component and its slash: "base/5/10" gives "base/5". The view points into the
  // caller's string and is valid only as long as that string.
  return path.substr(0, path.size() - c.back().size() - 1);
}

}  // namespace relgraft
