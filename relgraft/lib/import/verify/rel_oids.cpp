/*
 * Builds the REL_OIDS text by walking the map in ascending key order, so tablespace 0 always comes
 * first even though it is written as the default. E.g. database 5, default tablespace 1663 and map
 * {0: [10, 11], 1700: [12]} give "5/1663/10:11\1700/12"; an empty map gives "5/".
 */
#include "relgraft/lib/import/verify/rel_oids.h"

namespace relgraft {

std::expected<std::string, Error> rel_oids_text(const RelOidsMap& map, std::optional<std::uint32_t> database_oid,
                                                std::optional<std::uint32_t> default_tablespace_oid) {
  if (!database_oid) return std::unexpected(Error(errors::MissingDatabaseOid{}));
  std::string text = std::to_string(*database_oid) + "/";
  bool first = true;
  for (const auto& [tablespace, files] : map) {
    if (!first) text += '\\';
    first = false;
    std::uint32_t spc = tablespace;
    // A missing default tablespace is refused only when a key 0 is actually met.
    if (spc == 0) {
      if (!default_tablespace_oid) return std::unexpected(Error(errors::MissingDefaultTablespaceOid{}));
      spc = *default_tablespace_oid;
    }
    text += std::to_string(spc) + "/";
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) text += ':';
      text += std::to_string(files[i]);
    }
  }
  return text;
}

}  // namespace relgraft
