/*
 * Tests the table reader fill_table_meta and the script writer render_table_script against the
 * in-memory TestConnection. Each test registers canned rows per statement constant and OID
 * parameter list, runs the reader, then runs the writer on its result, and compares the exact
 * script text or error message. The row builders fill every column with neutral defaults, so each
 * test sets only the columns it exercises. Any statement left unregistered answers with no rows,
 * and runs_of inspects the connection's log to check how often the reader queried a relation.
 */
#include "relgraft/pgt_describer/script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "relgraft/pgt_describer/statements.h"
#include "relgraft/pgt_describer/tests/test_rows.h"

namespace relgraft::pgt_describer {
namespace {

using testing::kNull;
using testing::TestConnection;
using testing::TestRow;
using testing::Value;
namespace st = statements;

// Builds a relation row with every column the reader asks for, because a key missing from a
// TestRow makes the getter fail with "Missing column named ...". A column the reader starts
// reading needs a default here. partition sets ispartition and supplies the partbound that the
// partition test expects after ATTACH PARTITION.
TestRow table_row(uint32_t oid, std::string name, std::string relkind = "r",
                  bool partition = false) {
  return TestRow{
      {"tableoid", int64_t{1259}}, {"oid", int64_t{oid}}, {"relname", std::move(name)},
      {"relacl", kNull}, {"rrelacl", kNull}, {"relkind", std::move(relkind)},
      {"relnamespace", std::string("public")}, {"rolname", std::string("owner")},
      {"relchecks", int64_t{0}}, {"relhastriggers", false}, {"relhasindex", false},
      {"relhasrules", false}, {"relhasoids", false}, {"relrowsecurity", false},
      {"relforcerowsecurity", false}, {"relfrozenxid", int64_t{700}}, {"relminmxid", int64_t{1}},
      {"toid", kNull}, {"tfrozenxid", kNull}, {"tminmxid", kNull},
      {"relpersistence", std::string("p")}, {"relispopulated", true},
      {"relreplident", std::string("d")}, {"relpages", int64_t{0}}, {"amname", kNull},
      {"reloftype", kNull}, {"owning_tab", kNull}, {"owning_col", kNull},
      {"reltablespace", kNull}, {"reloptions", kNull}, {"checkoption", kNull},
      {"toast_reloptions", kNull}, {"is_identity_sequence", false}, {"changed_acl", false},
      {"partkeydef", kNull}, {"ispartition", partition},
      {"partbound", partition ? Value(std::string("FOR VALUES IN (1)")) : kNull}};
}

// Builds one integer column row. local sets attislocal, adsrc is the default expression (kNull for
// none) and not_null sets attnotnull, which are the three things the tests vary.
TestRow attr_row(int64_t attnum, std::string name, bool local = true, Value adsrc = kNull,
                 bool not_null = false) {
  return TestRow{
      {"attnum", attnum}, {"attname", std::move(name)}, {"atttypmod", int64_t{-1}},
      {"attstattarget", int64_t{-1}}, {"attstorage", std::string("p")},
      {"typstorage", std::string("p")}, {"attnotnull", not_null}, {"attisdropped", false},
      {"attlen", int64_t{4}}, {"attalign", std::string("i")}, {"attbyval", true}, {"attislocal", local},
      {"atttypname", std::string("integer")}, {"attgenerated", std::string("")},
      {"attmissingval", kNull}, {"attidentity", std::string("")},
      {"attfdwoptions", std::string("")}, {"attcollation", int64_t{0}}, {"attoptions", kNull},
      {"adsrc", std::move(adsrc)}};
}

// Builds a kParents row whose inhparent holds the parent's OID. The tests pair each one with a
// kTableInfo registration under that OID.
TestRow parent_row(uint32_t oid, std::string name) {
  return TestRow{{"inhparent", int64_t{oid}}, {"relname", std::move(name)},
                 {"nspname", std::string("public")}};
}

// parentidx marks an index taken from a parent's index. Rows with contype "p" carry a condef, and
// rows with kNull contype are written from indexdef. conoid is oid + 1, so index 30 gets
// constraint 31.
TestRow index_row(uint32_t oid, std::string name, Value contype, Value parentidx = kNull) {
  return TestRow{
      {"tableoid", int64_t{1259}}, {"oid", int64_t{oid}}, {"indexname", name},
      {"parentidx", std::move(parentidx)},
      {"indexdef", "CREATE INDEX " + name + " ON public.t USING btree (a)"},
      {"indnkeyatts", int64_t{1}}, {"indnatts", int64_t{1}}, {"indkey", std::vector<int64_t>{1}},
      {"indisclustered", false}, {"indisreplident", false}, {"contype", std::move(contype)},
      {"conname", name}, {"condeferrable", false}, {"condeferred", false},
      {"contableoid", int64_t{2606}}, {"conoid", int64_t{oid + 1}},
      {"condef", std::string("PRIMARY KEY (a)")}, {"tablespace", kNull},
      {"indreloptions", kNull}, {"indstatcols", kNull}, {"indstatvals", kNull}};
}

// Counts logged runs whose statement and parameters both match. The statement is compared by
// sql.data(), a pointer, so the caller must pass the same statements constant the reader used, not
// an equal string.
size_t runs_of(const TestConnection& conn, std::string_view sql, std::vector<uint32_t> params) {
  return static_cast<size_t>(std::count(conn.ran.begin(), conn.ran.end(),
                                        std::make_pair(sql.data(), std::move(params))));
}

// "user" is reserved here, so the SectionsInOrder test expects that column to be written quoted as
// "user".
const ReservedWords kReserved{"user"};

TEST(FillTableMeta, ReadsEachAncestorOnceAndIgnoresASelfParent) {
  // 4 inherits 2 and 3 (and names itself), both inherit 1.
  TestConnection conn;
  conn.add(st::kTableInfo, {4}, {table_row(4, "child")});
  conn.add(st::kAttributes, {4}, {attr_row(1, "a", false)});
  // The self-parent row sits between the two real parents, so the test also covers the case where
  // a skipped entry is not the last one.
  conn.add(st::kParents, {4}, {parent_row(2, "p2"), parent_row(4, "child"), parent_row(3, "p3")});
  for (uint32_t p : {2u, 3u}) {
    conn.add(st::kTableInfo, {p}, {table_row(p, "p" + std::to_string(p))});
    conn.add(st::kAttributes, {p}, {attr_row(1, "a", false, kNull, true)});
    conn.add(st::kParents, {p}, {parent_row(1, "root")});
  }
  conn.add(st::kTableInfo, {1}, {table_row(1, "root")});
  conn.add(st::kAttributes, {1}, {attr_row(1, "a", true, std::string("7"), true)});

  // The root is reached through both 2 and 3. The assertions below expect its table info and
  // parents to be fetched once each, and no index or check query for the ancestors.
  auto t = fill_table_meta(conn, 4, kComponentsAll);
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(runs_of(conn, st::kTableInfo, {1}), 1u);
  EXPECT_EQ(runs_of(conn, st::kParents, {1}), 1u);
  EXPECT_EQ(runs_of(conn, st::kIndexes, {1}), 0u) << "ancestors need only their columns";
  EXPECT_EQ(runs_of(conn, st::kCheckConstraints, {4}), 0u) << "relchecks is 0";
  // Expects a single merged column. The child's own non-local row has no default and reads back as
  // "NULL", while not-null from the parents is recorded as inherited_not_null.
  ASSERT_EQ(t->attrs.size(), 1u);
  EXPECT_EQ(t->attrs[0].adsrc, "NULL");
  EXPECT_TRUE(t->attrs[0].inherited_not_null);
}

TEST(FillTableMeta, NoRowForTheRelationIsTheReadersError) {
  TestConnection conn;
  // Nothing is registered, so query_one sees zero rows, and the test expects its message to reach
  // the caller unchanged.
  auto t = fill_table_meta(conn, 99, kComponentsAll);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text, "expected one result row but found: 0");
}

// Covers every section. The expected text fixes their order: table, check and its comment, owned
// sequence with OWNED BY and the column default, primary key, plain index, trigger with its
// disable, and the foreign key last.
TEST(RenderTableScript, SectionsInOrder) {
  TestConnection conn;
  TestRow table = table_row(10, "t");
  // A relchecks of 1 makes the reader read kCheckConstraints, while the ancestor test asserts that
  // this query is skipped at 0.
  table.set("relchecks", int64_t{1});
  conn.add(st::kTableInfo, {10}, {table});
  conn.add(st::kAttributes, {10},
           {attr_row(1, "a", true, std::string("nextval('public.t_a_seq'::regclass)"), true),
            attr_row(2, "user")});
  // An unvalidated check is expected as its own ALTER TABLE ONLY ... ADD CONSTRAINT after the
  // CREATE TABLE, not inside the column list.
  TestRow late_check{{"tableoid", int64_t{2606}}, {"oid", int64_t{50}}, {"conname", std::string("later")},
                     {"consrc", std::string("CHECK ((a > 0)) NOT VALID")}, {"conislocal", true},
                     {"convalidated", false}};
  conn.add(st::kCheckConstraints, {10}, {late_check});
  // Keyed by the tableoid and oid pair (2606, 50) so that it matches late_check's two values.
  conn.add(st::kComments, {2606, 50}, {TestRow{{"description", std::string("checked later")}, {"objsubid", int64_t{0}}}});
  conn.add(st::kForeignKeys, {10},
           {TestRow{{"tableoid", int64_t{2606}}, {"oid", int64_t{51}}, {"conname", std::string("fk")},
                    {"condef", std::string("FOREIGN KEY (a) REFERENCES public.u(id)")},
                    {"confrelid", int64_t{11}}}});
  // t_pkey has contype "p" and is expected as ADD CONSTRAINT with its condef. t_idx has no contype
  // and is expected as its indexdef verbatim.
  conn.add(st::kIndexes, {10}, {index_row(30, "t_pkey", std::string("p")), index_row(32, "t_idx", kNull)});
  // A tgenabled of "D" is expected to add the blank line and DISABLE TRIGGER statement after the
  // CREATE TRIGGER.
  conn.add(st::kTriggers, {10},
           {TestRow{{"tableoid", int64_t{2620}}, {"oid", int64_t{40}}, {"tgname", std::string("trg")},
                    {"tgenabled", std::string("D")},
                    {"tgdef", std::string("CREATE TRIGGER trg AFTER INSERT ON public.t FOR EACH ROW EXECUTE FUNCTION public.f()")}}});
  // The owned sequence 20 is read through kTableInfo like any relation (relkind "S") and then
  // through kSequence. Its owning_tab and owning_col of 10 and 1 yield OWNED BY public.t.a.
  conn.add(st::kOwnedSequences, {10}, {TestRow{{"seqoid", int64_t{20}}}});
  TestRow seq = table_row(20, "t_a_seq", "S");
  seq.set("owning_tab", int64_t{10}).set("owning_col", int64_t{1});
  conn.add(st::kTableInfo, {20}, {seq});
  // For type integer, seqmin 1 and seqmax 2147483647 are expected to print as NO MINVALUE and NO
  // MAXVALUE.
  conn.add(st::kSequence, {20},
           {TestRow{{"seqtypid", std::string("integer")}, {"seqstart", int64_t{1}},
                    {"seqincrement", int64_t{1}}, {"seqmax", int64_t{2147483647}},
                    {"seqmin", int64_t{1}}, {"seqcache", int64_t{1}}, {"seqcycle", false}}});

  auto table_info = fill_table_meta(conn, 10, kComponentsAll);
  ASSERT_TRUE(table_info) << table_info.error().text;
  auto script = render_table_script(conn, *table_info, kReserved);
  ASSERT_TRUE(script) << script.error().text;
  // The foreign key's condef lacks NOT VALID, yet its expected line ends with it.
  EXPECT_EQ(*script,
            "CREATE TABLE public.t (\n"
            "    a integer NOT NULL,\n"
            "    \"user\" integer\n"
            ");\n"
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT later CHECK ((a > 0)) NOT VALID;\n"
            "COMMENT ON CONSTRAINT later ON public.t IS 'checked later';\n"
            "CREATE SEQUENCE public.t_a_seq\n    AS integer\n    START WITH 1\n    INCREMENT BY 1\n"
            "    NO MINVALUE\n    NO MAXVALUE\n    CACHE 1;\n"
            "ALTER SEQUENCE public.t_a_seq OWNED BY public.t.a;\n"
            "ALTER TABLE ONLY public.t ALTER COLUMN a SET DEFAULT nextval('public.t_a_seq'::regclass);\n"
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (a);\n"
            "CREATE INDEX t_idx ON public.t USING btree (a);\n"
            "CREATE TRIGGER trg AFTER INSERT ON public.t FOR EACH ROW EXECUTE FUNCTION public.f();\n"
            "\nALTER TABLE public.t DISABLE TRIGGER trg;\n"
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES public.u(id) NOT VALID;\n");
}

TEST(RenderTableScript, RowLevelSecurityKeepsBothSwitches) {
  struct Case {
    bool enabled;
    bool forced;
    std::string tail;
  };
  // Three combinations are tested: neither flag, enabled only, and both. Each flag that is set
  // adds its own statement after a blank line.
  const Case cases[] = {
      {false, false, ""},
      {true, false, "\nALTER TABLE ONLY public.t ENABLE ROW LEVEL SECURITY;\n"},
      {true, true,
       "\nALTER TABLE ONLY public.t ENABLE ROW LEVEL SECURITY;\n"
       "\nALTER TABLE ONLY public.t FORCE ROW LEVEL SECURITY;\n"},
  };
  for (const Case& c : cases) {
    // A fresh connection per case keeps answers and the run log from carrying over between cases.
    TestConnection conn;
    TestRow table = table_row(10, "t");
    table.set("relrowsecurity", c.enabled).set("relforcerowsecurity", c.forced);
    conn.add(st::kTableInfo, {10}, {table});
    conn.add(st::kAttributes, {10}, {attr_row(1, "a")});
    auto table_info = fill_table_meta(conn, 10, kComponentsAll);
    ASSERT_TRUE(table_info) << table_info.error().text;
    auto script = render_table_script(conn, *table_info, kReserved);
    ASSERT_TRUE(script) << script.error().text;
    EXPECT_EQ(*script, "CREATE TABLE public.t (\n    a integer\n);\n" + c.tail)
        << "enabled=" << c.enabled << " forced=" << c.forced;
  }
}

// Expects a single-parent partition to get ATTACH PARTITION with its partbound. Of the indexes,
// only own_idx (no parentidx) is expected in the script.
TEST(RenderTableScript, PartitionLeavesWhatAttachCreates) {
  TestConnection conn;
  conn.add(st::kTableInfo, {10}, {table_row(10, "part", "r", true)});
  conn.add(st::kAttributes, {10}, {attr_row(1, "a", false)});
  conn.add(st::kParents, {10}, {parent_row(9, "parent")});
  conn.add(st::kTableInfo, {9}, {table_row(9, "parent", "p")});
  conn.add(st::kAttributes, {9}, {attr_row(1, "a")});
  conn.add(st::kIndexes, {10},
           {index_row(30, "part_pkey", std::string("p"), int64_t{29}),
            index_row(32, "part_a_idx", kNull, int64_t{31}), index_row(34, "own_idx", kNull)});
  // The comment on index 32, which has a parentidx, must not appear in the expected output either.
  conn.add(st::kComments, {1259, 32}, {TestRow{{"description", std::string("cloned")}, {"objsubid", int64_t{0}}}});

  auto table_info = fill_table_meta(conn, 10, kComponentsAll);
  ASSERT_TRUE(table_info) << table_info.error().text;
  auto script = render_table_script(conn, *table_info, kReserved);
  ASSERT_TRUE(script) << script.error().text;
  EXPECT_EQ(*script,
            "CREATE TABLE public.part (\n    a integer\n);\n"
            "ALTER TABLE ONLY public.parent ATTACH PARTITION public.part FOR VALUES IN (1);\n"
            "CREATE INDEX own_idx ON public.t USING btree (a);\n");
}

// In each case the reader succeeds, and only render_table_script fails, with the listed message.
TEST(RenderTableScript, KindsAndShapesItCannotWrite) {
  struct Case {
    const char* what;
    TestRow table;
    std::vector<TestRow> parents;
    std::string error;
  };
  const Case cases[] = {
      {"composite type", table_row(10, "ct", "c"), {},
       "relation \"ct\" is a composite type, which a table script cannot describe"},
      {"partition without parent", table_row(10, "p", "r", true), {},
       "invalid number of parents 0 for table \"p\""},
      {"partition with two parents", table_row(10, "p", "r", true),
       {parent_row(8, "x"), parent_row(9, "y")}, "invalid number of parents 2 for table \"p\""},
  };
  for (const Case& c : cases) {
    TestConnection conn;
    conn.add(st::kTableInfo, {10}, {c.table});
    conn.add(st::kParents, {10}, c.parents);
    // Relations 8 and 9 are registered in every case, so the two-parent case's parent lookups find
    // rows.
    for (uint32_t p : {8u, 9u}) conn.add(st::kTableInfo, {p}, {table_row(p, "x")});
    auto table_info = fill_table_meta(conn, 10, kComponentsAll);
    ASSERT_TRUE(table_info) << c.what << ": " << table_info.error().text;
    auto script = render_table_script(conn, *table_info, kReserved);
    ASSERT_FALSE(script) << c.what;
    EXPECT_EQ(script.error().text, c.error) << c.what;
  }
}

}  // namespace
}  // namespace relgraft::pgt_describer
