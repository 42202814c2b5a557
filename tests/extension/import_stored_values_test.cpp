// Tables whose files alone do not carry their rows: a column's value for rows
// stored before it was added lives in the catalog, and values of some types
// carry OIDs of the cluster that wrote them. The import goes through only
// when both clusters agree; otherwise it is refused before anything is
// received, naming the table and the column.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using ImportStoredValues = ImportTest;

const std::string kThousandRows = " SELECT g FROM generate_series(1, 1000) g";

std::string missing_value(const std::string& table, const std::string& column, const std::string& remote,
                          const std::string& local) {
  return "Column " + column + " of table public." + table +
         " cannot be imported: rows stored before the column was added take its value from the catalog, not from the "
         "table's files, and the two servers do not keep the same value there.\nRemote server: " +
         remote + "\nLocal server: " + local;
}

std::string carried_oids(const std::string& table, const std::string& column) {
  return "Column " + column + " of table public." + table +
         " cannot be imported: its stored values carry OIDs of the server that wrote them (of enum labels, or of "
         "composite, range or array element types), and these are not the same on both servers.\nRemote server:\n";
}

TEST_F(ImportStoredValues, AColumnAddedAfterRowsExistedNeedsTheSameValueInBothCatalogs) {
  const auto rows_then = [](const std::string& t, const std::vector<std::string>& alters) {
    std::vector<std::string> ddl{"CREATE TABLE " + t + " (a int)", "INSERT INTO " + t + kThousandRows};
    for (const auto& a : alters) ddl.push_back("ALTER TABLE " + t + " " + a);
    return ddl;
  };
  const std::vector<ImportCase> cases = {
      {"added_source", rows_then("added_source", {"ADD COLUMN b int NOT NULL DEFAULT 7"}),
       {"CREATE TABLE added_source (a int, b int NOT NULL DEFAULT 7)"},
       missing_value("added_source", "b", "7", "none")},
      {"added_target", {"CREATE TABLE added_target (a int, b int NOT NULL DEFAULT 7)"},
       rows_then("added_target", {"ADD COLUMN b int NOT NULL DEFAULT 7"}),
       missing_value("added_target", "b", "none", "7")},
      {"added_both", rows_then("added_both", {"ADD COLUMN b int NOT NULL DEFAULT 7"}),
       rows_then("added_both", {"ADD COLUMN b int NOT NULL DEFAULT 7"}), ""},
      // The same default now, but not when the column was added.
      {"default_changed",
       rows_then("default_changed", {"ADD COLUMN b text NOT NULL DEFAULT 'first'", "ALTER COLUMN b SET DEFAULT 'x y'"}),
       rows_then("default_changed", {"ADD COLUMN b text NOT NULL DEFAULT 'x y'"}),
       missing_value("default_changed", "b", "first", "\"x y\"")},
  };
  expect_imports(cases);
  EXPECT_EQ(scratch_dirs(pair().target().data_dir()).size(), 0u);
}

// The catalog's values are compared as text; the importing session's own
// output settings make equal values print differently, and must not count.
TEST_F(ImportStoredValues, EqualMissingValuesPassWhateverTheSessionPrintsThemAs) {
  const std::vector<std::string> ddl = {
      "CREATE TABLE printed (a int)", "INSERT INTO printed" + kThousandRows,
      "ALTER TABLE printed ADD COLUMN d date NOT NULL DEFAULT '2024-03-01', ADD COLUMN f float8 DEFAULT 0.1, "
      "ADD COLUMN i interval DEFAULT '1 day 02:00:00', ADD COLUMN t timestamptz DEFAULT '2024-03-01 12:00+00'",
      // Left with no default, the values are compared only where the catalog keeps them.
      "ALTER TABLE printed ALTER COLUMN d DROP DEFAULT, ALTER COLUMN f DROP DEFAULT, ALTER COLUMN i DROP DEFAULT, "
      "ALTER COLUMN t DROP DEFAULT"};
  ASSERT_TRUE(on_both(ddl));
  for (const char* s : {"SET DateStyle = 'SQL, DMY'", "SET IntervalStyle = 'sql_standard'",
                        "SET extra_float_digits = -5", "SET TimeZone = 'Asia/Tokyo'"})
    ASSERT_TRUE(session().query(s, kQueryTimeout).ok) << s;

  auto r = import({"printed"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  // The session's settings are its own again.
  EXPECT_EQ(session()
                .query("SELECT concat_ws(' ', current_setting('DateStyle'), current_setting('IntervalStyle'), "
                       "current_setting('extra_float_digits'), current_setting('TimeZone'))",
                       kQueryTimeout)
                .scalar(),
            "SQL, DMY sql_standard -5 Asia/Tokyo");
}

TEST_F(ImportStoredValues, ValuesThatCarryOidsNeedTheSameOidsOnBothClusters) {
  // Made first on both fresh clusters, in the same order: the same OIDs.
  const std::vector<std::string> same_types = {
      "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')", "ALTER TYPE mood ADD VALUE 'meh' BEFORE 'ok'",
      "CREATE TYPE pair AS (a int, m mood, t text)", "CREATE TYPE floatrange AS RANGE (subtype = float8)",
      "CREATE DOMAIN dmood AS mood"};
  ASSERT_TRUE(on_both(same_types));
  const std::string oids =
      "SELECT string_agg(oid::text, ',' ORDER BY oid) FROM (SELECT oid FROM pg_type WHERE typname IN ('mood', "
      "'pair', 'floatrange', 'floatmultirange') UNION ALL SELECT oid FROM pg_enum) o";
  ASSERT_EQ(value(pair().source(), oids), value(pair().target(), oids)) << "the clusters were not made alike";

  // The same types made again after one more on the target only: other OIDs.
  ASSERT_TRUE(on_target({"CREATE TYPE spacer AS ENUM ('x')"}));
  ASSERT_TRUE(on_both({"CREATE TYPE mood2 AS ENUM ('sad', 'ok')", "CREATE TYPE pair2 AS (a int, t text)",
                       "CREATE TYPE floatrange2 AS RANGE (subtype = float8)", "CREATE DOMAIN dmood2 AS mood2"}));
  const std::string mood2 = "SELECT 'mood2'::regtype::oid";
  ASSERT_NE(value(pair().source(), mood2), value(pair().target(), mood2));

  // A type nested further than the check follows: domains 33 deep.
  std::vector<std::string> deep{"CREATE DOMAIN deep0 AS int"};
  for (int i = 1; i <= 32; ++i)
    deep.push_back("CREATE DOMAIN deep" + std::to_string(i) + " AS deep" + std::to_string(i - 1));
  ASSERT_TRUE(on_both(deep));

  struct Case {
    std::string table, columns;
    // The start of the refusal; "" when the import goes through.
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"builtin", "a int, b text[], c int4range, d tstzmultirange, e jsonb, f numeric[], g int4range[]", ""},
      {"same_enum", "e mood", ""},
      {"same_enum_array", "id int, e mood[]", ""},
      {"same_composite", "c pair", ""},
      {"same_range", "r floatrange", ""},
      {"same_multirange", "m floatmultirange", ""},
      {"same_domain", "d dmood", ""},
      {"other_enum", "e mood2", carried_oids("other_enum", "e")},
      {"other_enum_array", "id int, e mood2[]", carried_oids("other_enum_array", "e")},
      {"other_composite", "c pair2", carried_oids("other_composite", "c")},
      {"other_range", "r floatrange2", carried_oids("other_range", "r")},
      {"other_multirange", "m floatmultirange2", carried_oids("other_multirange", "m")},
      {"other_domain", "a int, d dmood2", carried_oids("other_domain", "d")},
      {"deep", "d deep32",
       "Column d of table public.deep cannot be imported: its type is nested too deeply, or refers to itself, for "
       "the type OIDs that its values carry to be checked."},
  };
  std::size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(on_both({"CREATE TABLE " + c.table + " (" + c.columns + ")"}));
    auto r = import({c.table});
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.ok) << r.error;
      passed += r.ok;
    } else if (!r.server_error) {
      ADD_FAILURE() << "no server error: " << (r.ok ? "the import went through" : r.error);
    } else {
      EXPECT_TRUE(r.server_error->primary.starts_with(c.refusal)) << r.server_error->primary;
    }
    EXPECT_EQ(pair().hand_overs().size(), passed);
    expect_session_works();
  }
}

}  // namespace
}  // namespace extension_tests
