// Tables whose files alone do not carry their rows: a column's value for rows
// stored before it was added lives in the catalog, values of some types carry
// OIDs of the cluster that wrote them, composite values carry the version of
// their type in that cluster, and a domain's or a composite field's
// constraints decide which values the files may hold. The columns of the
// table's indexes count too. The import goes through only when both clusters
// agree; otherwise it is refused before anything is received, naming the
// table and the column (and the index).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "import_fixture.h"

namespace extension_tests {
namespace {

// A table made alike on both sides, and the start of the import's refusal
// ("" when it goes through).
struct RefusalCase {
  std::string table;
  std::vector<std::string> ddl;
  std::string refusal;
};

class ImportStoredValues : public ImportTest {
 protected:
  // Makes and imports each case in turn; stops at a case whose tables cannot be made.
  void expect_refusals_starting(const std::vector<RefusalCase>& cases) {
    std::size_t passed = pair().hand_overs().size();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.table);
      if (!on_both(c.ddl)) return;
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
};

const std::string kThousandRows = " SELECT g FROM generate_series(1, 1000) g";

std::string column_of(const std::string& table, const std::string& column) {
  return "Column " + column + " of table public." + table;
}

// A refusal that shows what each server has.
std::string refusal(const std::string& text, const std::string& remote, const std::string& local) {
  return text + "\nRemote server: " + remote + "\nLocal server: " + local;
}

std::string missing_value(const std::string& table, const std::string& column, const std::string& remote,
                          const std::string& local) {
  return refusal(column_of(table, column) +
                     " cannot be imported: rows stored before the column was added take its value from the catalog, "
                     "not from the table's files, and the two servers do not keep the same value there.",
                 remote, local);
}

std::string carried_oids(const std::string& subject) {
  return subject +
         " cannot be imported: its stored values carry OIDs of the server that wrote them (of enum labels, or of "
         "composite, range or array element types), and these are not the same on both servers.\nRemote server:\n";
}

std::string carried_oids(const std::string& table, const std::string& column) {
  return carried_oids(column_of(table, column));
}

std::string defined(const std::string& table, const std::string& column, const std::string& remote,
                    const std::string& local) {
  return refusal(column_of(table, column) +
                     " cannot be imported: a type of its values is not defined alike on both servers (a domain's "
                     "base type with its modifier, NOT NULL or CHECK constraints, or the field types of a composite "
                     "type), so this server would hold values that its own type does not accept.",
                 remote, local);
}

std::string versions(const std::string& subject) {
  return subject +
         " cannot be imported: its values hold composite values, which carry the version of their type on the server "
         "that wrote them and can be read only where the type has that version, and the two servers' versions "
         "differ.";
}

// The end of the cluster's write-ahead log, in bytes; -1 when it cannot be read.
std::int64_t wal_end(testsupport::PgConn& conn) {
  auto r = conn.query("SELECT (pg_current_wal_insert_lsn() - '0/0'::pg_lsn)::bigint", kQueryTimeout);
  return r.ok ? std::stoll(r.scalar()) : -1;
}

// Writes a record of about `bytes` bytes (at least 56) to the log.
bool write_wal(testsupport::PgConn& conn, std::int64_t bytes) {
  // Record header, message header and the one-letter prefix: 52 bytes, 55
  // past 280, where the data needs the longer length field.
  const std::int64_t content = std::max<std::int64_t>(bytes - (bytes <= 280 ? 52 : 55), 0);
  return conn.query("SELECT pg_logical_emit_message(false, 'p', repeat('x', " + std::to_string(content) + "))",
                    kQueryTimeout)
      .ok;
}

// Brings the end of both clusters' logs to the same place: what each writes
// from there on, alike, ends at the same places. Page headers make a record
// longer than asked for, so this closes the gap in steps.
bool align_wal(testsupport::PgConn& a, testsupport::PgConn& b) {
  for (int step = 0; step < 50; ++step) {
    const std::int64_t at_a = wal_end(a), at_b = wal_end(b);
    if (at_a < 0 || at_b < 0) return false;
    if (at_a == at_b) return true;
    testsupport::PgConn& behind = at_a < at_b ? a : b;
    const std::int64_t gap = at_a < at_b ? at_b - at_a : at_a - at_b;
    // Too small a gap for a record: overtake by more than a record instead.
    std::int64_t bytes = gap < 64 ? gap + 128 : gap;
    // Leave room for the page headers that a long record crosses.
    if (bytes > 1024) bytes -= bytes / 8192 * 24 + 256;
    if (!write_wal(behind, bytes)) return false;
  }
  return false;
}

// The version a composite type stamps its values with, as the server prints it.
std::string composite_version(const ExtensionCluster& cluster, const std::string& type) {
  auto r = cluster.connect()->query(
      "SELECT ('0/0'::pg_lsn + pg_catalog.max(substr(o, 11)::numeric))::text FROM pg_attribute a, "
      "unnest(a.attoptions) o WHERE a.attrelid = (SELECT typrelid FROM pg_type WHERE oid = " +
          quote_literal(type) + "::regtype) AND o LIKE 'pg_attver=%'",
      kQueryTimeout);
  EXPECT_TRUE(r.ok) << r.error;
  return r.scalar();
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
  // Made first on both fresh clusters, in the same order: the same OIDs; the
  // target's log well ahead of the source's: other versions of the composite
  // types.
  {
    auto source = pair().source().connect();
    auto target = pair().target().connect();
    ASSERT_TRUE(write_wal(*target, std::max<std::int64_t>(wal_end(*source) - wal_end(*target), 0) + 4096));
  }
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
  const std::vector<Case> column_cases = {
      {"builtin", "a int, b text[], c int4range, d tstzmultirange, e jsonb, f numeric[], g int4range[]", ""},
      {"same_enum", "e mood", ""},
      {"same_enum_array", "id int, e mood[]", ""},
      // The same OIDs, but another version of the type.
      {"same_composite", "c pair", versions(column_of("same_composite", "c"))},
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
  std::vector<RefusalCase> cases;
  for (const auto& c : column_cases)
    cases.push_back({c.table, {"CREATE TABLE " + c.table + " (" + c.columns + ")"}, c.refusal});
  expect_refusals_starting(cases);
}

// The same domain OIDs on both sides: what the domain lets in must be the
// same, or the target holds values that its own domain rejects. Defaults and
// constraint names do not change what the files hold.
TEST_F(ImportStoredValues, DomainsAndCompositeFieldsMustAcceptTheSameValues) {
  const auto table = [](const std::string& t, const std::string& type) {
    return "CREATE TABLE " + t + " (id int, v " + type + ")";
  };
  const std::vector<ImportCase> cases = {
      {"dom_same",
       {"CREATE DOMAIN d_same AS varchar(10) NOT NULL DEFAULT 'a' CONSTRAINT named_here CHECK (VALUE <> '')",
        table("dom_same", "d_same"), "INSERT INTO dom_same VALUES (1, 'abc')"},
       {"CREATE DOMAIN d_same AS varchar(10) NOT NULL CONSTRAINT named_there CHECK (VALUE <> '')",
        table("dom_same", "d_same")},
       ""},
      {"dom_check",
       {"CREATE DOMAIN d_check AS int CHECK (VALUE > 0)", table("dom_check", "d_check")},
       {"CREATE DOMAIN d_check AS int CHECK (VALUE > 10)", table("dom_check", "d_check")},
       defined("dom_check", "v", "domain public.d_check over integer CHECK ((VALUE > 0))",
               "domain public.d_check over integer CHECK ((VALUE > 10))")},
      {"dom_not_null",
       {"CREATE DOMAIN d_nn AS int", table("dom_not_null", "d_nn")},
       {"CREATE DOMAIN d_nn AS int NOT NULL", table("dom_not_null", "d_nn")},
       defined("dom_not_null", "v", "domain public.d_nn over integer", "domain public.d_nn over integer NOT NULL")},
      {"dom_length",
       {"CREATE DOMAIN d_len AS varchar(10)", table("dom_length", "d_len")},
       {"CREATE DOMAIN d_len AS varchar(3)", table("dom_length", "d_len")},
       defined("dom_length", "v", "domain public.d_len over character varying(10)",
               "domain public.d_len over character varying(3)")},
      // Values stored before the constraint came need not meet it.
      {"dom_not_valid",
       {"CREATE DOMAIN d_nv AS int", "ALTER DOMAIN d_nv ADD CONSTRAINT positive CHECK (VALUE > 0) NOT VALID",
        table("dom_not_valid", "d_nv")},
       {"CREATE DOMAIN d_nv AS int", "ALTER DOMAIN d_nv ADD CONSTRAINT positive CHECK (VALUE > 0)",
        table("dom_not_valid", "d_nv")},
       defined("dom_not_valid", "v", "domain public.d_nv over integer CHECK ((VALUE > 0)) NOT VALID",
               "domain public.d_nv over integer CHECK ((VALUE > 0))")},
      // Reached through an array, a composite type and another domain.
      {"dom_nested",
       {"CREATE DOMAIN d_inner AS int CHECK (VALUE > 0)", "CREATE DOMAIN d_outer AS d_inner",
        "CREATE TYPE d_holder AS (x d_outer)", table("dom_nested", "d_holder[]")},
       {"CREATE DOMAIN d_inner AS int CHECK (VALUE > 1)", "CREATE DOMAIN d_outer AS d_inner",
        "CREATE TYPE d_holder AS (x d_outer)", table("dom_nested", "d_holder[]")},
       defined("dom_nested", "v", "domain public.d_inner over integer CHECK ((VALUE > 0))",
               "domain public.d_inner over integer CHECK ((VALUE > 1))")},
      {"field_length",
       {"CREATE TYPE f_len AS (s varchar(10), n numeric(6, 2))", table("field_length", "f_len")},
       {"CREATE TYPE f_len AS (s varchar(3), n numeric(6, 2))", table("field_length", "f_len")},
       defined("field_length", "v", "composite type public.f_len (character varying(10), numeric(6,2))",
               "composite type public.f_len (character varying(3), numeric(6,2))")},
  };
  EXPECT_EQ(expect_imports(cases), 1u);
}

// Over a table of text columns only, an index stores values of its keys'
// types: an enum returned by the indexed expression carries its label OIDs.
TEST_F(ImportStoredValues, IndexColumnsAreCheckedLikeTheTablesOwn) {
  const auto to_color = [](const std::string& name, const std::string& type) {
    return "CREATE FUNCTION " + name + "(text) RETURNS " + type + " IMMUTABLE LANGUAGE sql AS 'SELECT $1::" + type +
           "'";
  };
  ASSERT_TRUE(on_both({"CREATE TYPE color_same AS ENUM ('red', 'green')", to_color("to_color_same", "color_same")}));
  ASSERT_TRUE(on_target({"CREATE TYPE spacer AS ENUM ('x')"}));
  ASSERT_TRUE(on_both({"CREATE TYPE color AS ENUM ('red', 'green')", to_color("to_color", "color")}));
  const std::string color = "SELECT 'color'::regtype::oid";
  ASSERT_NE(value(pair().source(), color), value(pair().target(), color));

  const auto painted = [](const std::string& t, const std::string& index) {
    return std::vector<std::string>{"CREATE TABLE " + t + " (id int, name text)", "CREATE INDEX " + t + "_i ON " + t +
                                                                                       " " + index,
                                    "INSERT INTO " + t + " VALUES (1, 'red'), (2, 'green')"};
  };
  const std::string index_column = "Column to_color of index public.";
  expect_refusals_starting({
      {"paint_same", painted("paint_same", "(to_color_same(name))"), ""},
      {"paint", painted("paint", "(to_color(name))"), carried_oids(index_column + "paint_i on table public.paint")},
      {"paint_second", painted("paint_second", "(id, to_color(name))"),
       carried_oids(index_column + "paint_second_i on table public.paint_second")},
      // The key of a GIN index over an array is the element.
      {"paint_gin", painted("paint_gin", "USING gin ((ARRAY[to_color(name)]))"),
       carried_oids("Column \"array\" of index public.paint_gin_i on table public.paint_gin")},
  });
}

// Composite values carry the version of their type (the pg_attver of its
// fields) in the cluster that wrote them, and read only where the type has
// that version: other versions fail on the target with "row type of datum
// tuple was altered after the datum's creation", whatever the OIDs.
TEST_F(ImportStoredValues, CompositeValuesNeedTheSameTypeVersionOnBothClusters) {
  {
    auto source = pair().source().connect();
    auto target = pair().target().connect();
    ASSERT_TRUE(write_wal(*target, std::max<std::int64_t>(wal_end(*source) - wal_end(*target), 0) + 4096));
  }
  ASSERT_TRUE(on_both({"CREATE TYPE pair AS (a int, t text)", "CREATE DOMAIN dpair AS pair",
                       "CREATE TABLE item (a int, t text)"}));
  const std::string oids = "SELECT 'pair'::regtype::oid || ' ' || 'item'::regtype::oid";
  ASSERT_EQ(value(pair().source(), oids), value(pair().target(), oids)) << "the clusters were not made alike";
  const std::string remote = composite_version(pair().source(), "pair");
  const std::string local = composite_version(pair().target(), "pair");
  ASSERT_NE(remote, local);
  const auto refused = [&](const std::string& subject, const std::string& type) {
    return refusal(versions(subject), "type public." + type + ", version " + composite_version(pair().source(), type),
                   "type public." + type + ", version " + composite_version(pair().target(), type));
  };

  const auto made = [](const std::string& t, const std::string& columns, const std::string& row) {
    return std::vector<std::string>{"CREATE TABLE " + t + " (" + columns + ")",
                                    "INSERT INTO " + t + " VALUES " + row};
  };
  const std::vector<ImportCase> cases = {
      {"comp_column", made("comp_column", "id int, c pair", "(1, (1, 'one'))"),
       made("comp_column", "id int, c pair", "(2, (2, 'two'))"),
       refused(column_of("comp_column", "c"), "pair")},
      {"comp_array", made("comp_array", "c pair[]", "(ARRAY[(1, 'one')::pair])"), made("comp_array", "c pair[]", "(NULL)"),
       refused(column_of("comp_array", "c"), "pair")},
      {"comp_domain", made("comp_domain", "d dpair", "((1, 'one'))"), made("comp_domain", "d dpair", "(NULL)"),
       refused(column_of("comp_domain", "d"), "pair")},
      // A table's row type.
      {"comp_row", made("comp_row", "i item", "((1, 'one'))"), made("comp_row", "i item", "(NULL)"),
       refused(column_of("comp_row", "i"), "item")},
      // No composite column, but an index of composite keys.
      {"comp_index",
       {"CREATE TABLE comp_index (a int, t text)", "CREATE INDEX comp_index_i ON comp_index ((ROW(a, t)::pair))"},
       {"CREATE TABLE comp_index (a int, t text)", "CREATE INDEX comp_index_i ON comp_index ((ROW(a, t)::pair))"},
       refused("Column \"row\" of index public.comp_index_i on table public.comp_index", "pair")},
      // A view's row type is built in, and made at the same place on
      // clusters made alike.
      {"comp_builtin", made("comp_builtin", "r pg_roles", "(NULL)"), made("comp_builtin", "r pg_roles", "(NULL)"), ""},
  };
  EXPECT_EQ(expect_imports(cases), 1u);
}

// Where the two clusters' logs stood at the same place when the type was
// made, its versions agree, and its values read on either side.
TEST_F(ImportStoredValues, CompositeValuesOfTheSameTypeVersionPass) {
  auto source = pair().source().connect();
  auto target = pair().target().connect();
  // The log runs on between the two servers' statements now and then (a
  // checkpoint, a snapshot of running transactions): a few tries.
  std::string type;
  for (int attempt = 0; attempt < 5 && type.empty(); ++attempt) {
    const std::string name = "pair" + std::to_string(attempt);
    // Every page written in full again on both sides at its next change.
    ASSERT_TRUE(source->query("CHECKPOINT", kQueryTimeout).ok);
    ASSERT_TRUE(target->query("CHECKPOINT", kQueryTimeout).ok);
    ASSERT_TRUE(align_wal(*source, *target));
    const std::string create = "CREATE TYPE " + name + " AS (a int, t text)";
    ASSERT_TRUE(source->query(create, kQueryTimeout).ok);
    ASSERT_TRUE(target->query(create, kQueryTimeout).ok);
    if (composite_version(pair().source(), name) == composite_version(pair().target(), name)) type = name;
  }
  ASSERT_FALSE(type.empty()) << "no type was made at the same place of both logs";
  const std::string oid = "SELECT '" + type + "'::regtype::oid";
  ASSERT_EQ(value(pair().source(), oid), value(pair().target(), oid)) << "the clusters were not made alike";

  const std::string ddl = "CREATE TABLE same_version (id int, c " + type + ", cs " + type + "[])";
  ASSERT_TRUE(on_both({ddl, "CREATE INDEX same_version_c ON same_version (c)"}));
  ASSERT_TRUE(on_source({"INSERT INTO same_version SELECT g, ROW(g, g::text)::" + type + ", ARRAY[ROW(g, 'x')::" +
                         type + "] FROM generate_series(1, 100) g"}));
  auto r = import({"same_version"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

}  // namespace
}  // namespace extension_tests
