/*
 * Checks relation_directory, which accepts a path only when it names the relation's own file in
 * its expected place, and then returns that file's directory. For default tablespace 1663 the path
 * is base/<database>/<filenode>. For another tablespace it is pg_tblspc/<tablespace>/<PG_
 * directory with something after the prefix>/<database>/<filenode>. Anything else yields no value:
 * parent or current-directory parts, absolute or empty paths, repeated or trailing separators,
 * other numbers, leading zeros, prefixed names, or the other tablespace form.
 */
#include "relgraft/lib/import/verify/relation_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace relgraft {
namespace {

TEST(RelationDirectory, OnlyTheRelationsOwnPlaceInThisDatabase) {
  // The same relation, file 16390 in database 16384, placed once in the default tablespace and
  // once in tablespace 16400.
  const RelationPlace in_default{1663, 16384, 16390};
  const RelationPlace in_tablespace{16400, 16384, 16390};
  struct Case {
    std::string path;
    RelationPlace place;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"base/16384/16390", in_default, "base/16384"},
      {"pg_tblspc/16400/PG_15_202209061/16384/16390", in_tablespace, "pg_tblspc/16400/PG_15_202209061/16384"},
      // Another version directory of the same tablespace is still the server's own choice.
      {"pg_tblspc/16400/PG_16_1/16384/16390", in_tablespace, "pg_tblspc/16400/PG_16_1/16384"},
      // What a planted path function could give.
      {"../../../../tmp/x/16390", in_default, std::nullopt},
      {"/tmp/x/16390", in_default, std::nullopt},
      {"base/16384/../../global/16390", in_default, std::nullopt},
      {"base/../base/16384/16390", in_default, std::nullopt},
      {"pg_tblspc/16400/../16384/16390", in_tablespace, std::nullopt},
      {"pg_tblspc/16400/PG_/16384/16390", in_tablespace, std::nullopt},
      {"pg_tblspc/16400/./16384/16390", in_tablespace, std::nullopt},
      {"base//16384/16390", in_default, std::nullopt},
      {"base/16384/16390/", in_default, std::nullopt},
      // Another database, tablespace or file than the catalogs say.
      {"base/1/16390", in_default, std::nullopt},
      {"base/16384/16391", in_default, std::nullopt},
      {"base/16384/t3_16390", in_default, std::nullopt},
      {"base/016384/16390", in_default, std::nullopt},
      {"global/16390", in_default, std::nullopt},
      {"pg_tblspc/16401/PG_15_202209061/16384/16390", in_tablespace, std::nullopt},
      {"base/16384/16390", in_tablespace, std::nullopt},
      {"pg_tblspc/1663/PG_15_202209061/16384/16390", in_default, std::nullopt},
      {"", in_default, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = relation_directory(c.path, c.place);
    // The result is copied into an owned string so it compares with the expected optional.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected) << c.path;
  }
}

}  // namespace
}  // namespace relgraft
