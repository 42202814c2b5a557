/*
 * Checks the table-side builders of ddl.h: single column definitions, whole CREATE statements for
 * plain, partition, partitioned and typed tables, materialized views and foreign tables, and a
 * relation's comment and security-label statements. The create helper passes the shared reserved
 * words and a collation map that knows only OID 100 to dump_table_schema_only, and turns an error
 * into a test failure. The CREATE builder writes each column through the column builder, so a
 * column's error ends the whole statement with that same text.
 */
#include <gtest/gtest.h>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/tests/model_builders.h"

namespace relgraft::pgt_describer {
namespace {

using namespace testing;

const ReservedWords kReserved{"select", "user", "table", "order"};
// Only collation OID 100 has a written name. Any other OID on a column is an error, and so is any
// collation when no map is given.
const CollationMap kCollations{{100, "pg_catalog.\"C\""}};

// kind is the statement word, attach is appended after the CREATE, and query is the materialized
// view's body. srvname and ftoptions are used for foreign tables.
std::string create(const TableInfo& t, std::string_view kind = "TABLE",
                   const std::vector<ParentEntry>& parents = {},
                   std::string_view attach = "", std::string_view query = "",
                   const std::optional<std::string>& srvname = std::nullopt,
                   const std::optional<std::string>& ftoptions = std::nullopt) {
  auto text = dump_table_schema_only(kind, t, parents, kReserved, srvname, ftoptions, &kCollations,
                                     attach, query);
  // An error is reported with its text, and the result becomes "<error>", so the caller's
  // comparison fails too.
  EXPECT_TRUE(text) << (text ? "" : text.error().text);
  return text.value_or("<error>");
}

TEST(ColumnDefinition, WritesTypeDefaultNotNullAndCollationInOrder) {
  TableInfo t = relation("t");
  struct Case {
    const char* what;
    AttrInfo column;
    std::string expected;
  };
  AttrInfo with_default = col("a", "integer");
  with_default.adsrc = "1";
  AttrInfo separate_default = with_default;
  // With default_is_separate set, the column is written without its DEFAULT.
  separate_default.default_is_separate = true;
  AttrInfo generated = col("g", "integer");
  generated.adsrc = "(a * 2)";
  // attgenerated 's' turns adsrc into GENERATED ALWAYS AS (...) STORED, adding an outer pair of
  // parentheses.
  generated.attgenerated = 's';
  AttrInfo not_null = col("user", "text");
  not_null.attnotnull = true;
  // COLLATE with the name for OID 100 comes after NOT NULL, and the name user is quoted as a
  // reserved word.
  not_null.attcollation = 100;
  AttrInfo inherited_not_null = col("b", "integer");
  inherited_not_null.attnotnull = true;
  // A NOT NULL inherited from a parent is left out of a plain child's column definition.
  inherited_not_null.inherited_not_null = true;
  const Case cases[] = {
      {"plain", col("Name", "character varying(20)"), "\"Name\" character varying(20)"},
      {"default in line", with_default, "a integer DEFAULT 1"},
      {"separate default", separate_default, "a integer"},
      {"generated", generated, "g integer GENERATED ALWAYS AS ((a * 2)) STORED"},
      {"not null and collation", not_null, "\"user\" text NOT NULL COLLATE pg_catalog.\"C\""},
      {"inherited not null", inherited_not_null, "b integer"},
  };
  for (const Case& c : cases) {
    auto text = dump_attribute_for_table_schema_only(c.column, t, &kCollations, kReserved);
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(*text, c.expected) << c.what;
  }
}

TEST(ColumnDefinition, PartitionRepeatsInheritedNotNull) {
  TableInfo t = relation("p1");
  t.ispartition = true;
  AttrInfo a = col("a", "integer");
  a.attnotnull = true;
  a.inherited_not_null = true;
  // A partition writes the inherited NOT NULL again.
  EXPECT_EQ(dump_attribute_for_table_schema_only(a, t, &kCollations, kReserved).value(),
            "a integer NOT NULL");
}

// INHERITS gives a child the expression of its parent's generated column and
// refuses one of the child's own; a partition is attached, not inherited.
TEST(ColumnDefinition, ExpressionOfAnInheritedGeneratedColumnIsLeftToTheParent) {
  AttrInfo g = col("g", "integer");
  g.adsrc = "(a * 2)";
  g.attgenerated = 's';
  g.inherited_generated = true;
  AttrInfo with_default = col("d", "integer");
  with_default.adsrc = "1";
  with_default.inherited_generated = true;
  TableInfo child = relation("child");
  TableInfo partition = relation("p1");
  partition.ispartition = true;
  EXPECT_EQ(dump_attribute_for_table_schema_only(g, child, &kCollations, kReserved).value(),
            "g integer");
  EXPECT_EQ(dump_attribute_for_table_schema_only(g, partition, &kCollations, kReserved).value(),
            "g integer GENERATED ALWAYS AS ((a * 2)) STORED");
  // inherited_generated without attgenerated leaves an ordinary default in the definition.
  EXPECT_EQ(
      dump_attribute_for_table_schema_only(with_default, child, &kCollations, kReserved).value(),
      "d integer DEFAULT 1");
}

TEST(ColumnDefinition, TypedTableWritesOnlyWhatTheTypeDoesNotGive) {
  TableInfo t = relation("typed");
  t.reloftype = "public.person";
  AttrInfo plain = col("name", "text");
  // A typed table takes its column types from the type, so a column with nothing of its own writes
  // an empty definition. With NOT NULL, that clause is written after the name, with no type.
  EXPECT_EQ(dump_attribute_for_table_schema_only(plain, t, &kCollations, kReserved).value(), "");
  plain.attnotnull = true;
  EXPECT_EQ(dump_attribute_for_table_schema_only(plain, t, &kCollations, kReserved).value(),
            "name NOT NULL");
}

TEST(ColumnDefinition, UnknownCollationIsAClearError) {
  TableInfo t = relation("t");
  AttrInfo a = col("a", "text");
  a.attcollation = 999;
  // An unknown OID and a missing map give the same message.
  for (const CollationMap* map : {&kCollations, static_cast<const CollationMap*>(nullptr)}) {
    auto text = dump_attribute_for_table_schema_only(a, t, map, kReserved);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text, "unknown collation 999 of column \"a\"");
  }
}

TEST(CreateStatement, EmptyTableUnloggedAndTemporary) {
  TableInfo t = relation("t");
  // An empty table still gets its opening and closing parentheses on separate lines.
  EXPECT_EQ(create(t), "CREATE TABLE public.t (\n);\n");
  t.relpersistence = 'u';
  EXPECT_EQ(create(t), "CREATE UNLOGGED TABLE public.t (\n);\n");
  t.relpersistence = 't';
  // Persistence 't' writes the same text as a plain table, with no TEMPORARY.
  EXPECT_EQ(create(t), "CREATE TABLE public.t (\n);\n");
}

TEST(CreateStatement, ColumnsChecksAndPerColumnStatements) {
  TableInfo t = relation("order");
  // gone is dropped and left out. inh is not local, so it stays out of the column list and its NOT
  // NULL comes after as SET NOT NULL. Only the local, validated check, positive, appears in the
  // CREATE.
  t.attrs = {col("id", "integer"), col("gone", ""), col("note", "text"), col("inh", "integer")};
  t.attrs[0].attnotnull = true;
  t.attrs[0].attstattarget = 500;
  t.attrs[1].attisdropped = true;
  t.attrs[2].attstorage = 'e';
  t.attrs[2].typstorage = 'x';
  // attstorage 'e' differs from the type's 'x', so SET STORAGE EXTERNAL is written, and attoptions
  // go into SET (...) as given.
  t.attrs[2].attoptions = "n_distinct=100";
  t.attrs[3].attislocal = false;
  t.attrs[3].attnotnull = true;
  t.constraints = {check("positive", "CHECK ((id > 0))"), check("from_parent", "CHECK (true)", false),
                   check("later", "CHECK ((id < 10)) NOT VALID", true, false)};
  mark_defaults(t);
  const std::string expected =
      "CREATE TABLE public.\"order\" (\n"
      "    id integer NOT NULL,\n"
      "    note text,\n"
      "    CONSTRAINT positive CHECK ((id > 0))\n"
      ");\n"
      "ALTER TABLE ONLY public.\"order\" ALTER COLUMN id SET STATISTICS 500;\n"
      "ALTER TABLE ONLY public.\"order\" ALTER COLUMN note SET STORAGE EXTERNAL;\n"
      "ALTER TABLE ONLY public.\"order\" ALTER COLUMN note SET (n_distinct=100);\n"
      "ALTER TABLE ONLY public.\"order\" ALTER COLUMN inh SET NOT NULL;\n";
  EXPECT_EQ(create(t), expected);
}

TEST(CreateStatement, StorageWordsAndUnknownStorage) {
  struct Case {
    char storage;
    const char* word;
  };
  // Each known letter maps to its word; 'z' is unknown and writes no statement. typstorage '?'
  // differs from every letter, so each known storage is written.
  const Case cases[] = {{'e', "EXTERNAL"}, {'m', "MAIN"}, {'p', "PLAIN"}, {'x', "EXTENDED"}, {'z', nullptr}};
  for (const Case& c : cases) {
    TableInfo t = relation("t");
    t.attrs = {col("a", "text")};
    t.attrs[0].attstorage = c.storage;
    t.attrs[0].typstorage = '?';
    std::string expected = "CREATE TABLE public.t (\n    a text\n);\n";
    if (c.word) expected += std::string("ALTER TABLE ONLY public.t ALTER COLUMN a SET STORAGE ") + c.word + ";\n";
    EXPECT_EQ(create(t), expected) << c.storage;
  }
}

TEST(CreateStatement, InheritsInGivenOrderButNotForAPartition) {
  TableInfo t = relation("child");
  t.attrs = {col("a", "integer")};
  t.attrs[0].attislocal = false;
  // Parents keep the given order. A parent with no schema is written by its name alone, quoted for
  // its capital.
  const std::vector<ParentEntry> parents{{10, "p2", "public"}, {11, "P1", std::nullopt}};
  EXPECT_EQ(create(t, "TABLE", parents), "CREATE TABLE public.child (\n)\nINHERITS (public.p2, \"P1\");\n");

  TableInfo part = relation("part");
  part.ispartition = true;
  part.attrs = {col("a", "integer")};
  part.attrs[0].attislocal = false;
  part.constraints = {check("c", "CHECK ((a > 0))", false)};
  const std::string attach = "ALTER TABLE ONLY public.p ATTACH PARTITION public.part FOR VALUES IN (1);\n";
  // A partition writes no INHERITS. Its non-local column and inherited check stay in the CREATE,
  // and the attach text follows it.
  EXPECT_EQ(create(part, "TABLE", {{10, "p", "public"}}, attach),
            "CREATE TABLE public.part (\n    a integer,\n    CONSTRAINT c CHECK ((a > 0))\n);\n" + attach);
}

TEST(CreateStatement, PartitionedTableAndStorageOptions) {
  TableInfo t = relation("p", 'p');
  t.attrs = {col("a", "integer")};
  t.partkeydef = "RANGE (a)";
  t.reloptions = std::vector<std::string>{"fillfactor=70"};
  // PARTITION BY comes before WITH, and fillfactor's value is quoted as '70'.
  EXPECT_EQ(create(t), "CREATE TABLE public.p (\n    a integer\n)\nPARTITION BY RANGE (a)\nWITH (fillfactor='70');\n");

  TableInfo toast = relation("t");
  toast.reloptions = std::vector<std::string>{"autovacuum_enabled=off"};
  toast.toast_reloptions = std::vector<std::string>{"autovacuum_enabled=off"};
  // Toast options follow the table's own with a toast. prefix; the value off is written unquoted.
  EXPECT_EQ(create(toast), "CREATE TABLE public.t (\n)\nWITH (autovacuum_enabled=off, toast.autovacuum_enabled=off);\n");
  toast.reloptions.reset();
  EXPECT_EQ(create(toast), "CREATE TABLE public.t (\n)\nWITH (toast.autovacuum_enabled=off);\n");
  toast.toast_reloptions = std::vector<std::string>{};
  // An empty toast list counts as none, so no WITH clause is written.
  EXPECT_EQ(create(toast), "CREATE TABLE public.t (\n);\n") << "no WITH () that does not parse";
}

TEST(CreateStatement, TypedTableHasNoParenthesesWithoutOwnColumns) {
  TableInfo t = relation("typed");
  t.reloftype = "public.person";
  t.attrs = {col("name", "text"), col("age", "integer")};
  mark_defaults(t);
  // When no column writes any text, OF public.person is followed by no parentheses.
  EXPECT_EQ(create(t), "CREATE TABLE public.typed OF public.person;\n");
  t.attrs[1].attnotnull = true;
  EXPECT_EQ(create(t), "CREATE TABLE public.typed OF public.person (\n    age NOT NULL\n);\n");
}

TEST(CreateStatement, MaterializedViewHasQueryAndNoColumns) {
  TableInfo mv = relation("mv", 'm');
  mv.attrs = {col("a", "integer")};
  mv.attrs[0].attstattarget = 10;
  mv.reloptions = std::vector<std::string>{"fillfactor=90"};
  // A materialized view writes WITH before AS, then the query and WITH NO DATA. The parent passed
  // in is not written, and column statistics still follow.
  EXPECT_EQ(create(mv, "MATERIALIZED VIEW", {{1, "x", "public"}}, "", " SELECT 1 AS a"),
            "CREATE MATERIALIZED VIEW public.mv\nWITH (fillfactor='90') AS\n SELECT 1 AS a\n  WITH NO DATA;\n"
            "ALTER TABLE ONLY public.mv ALTER COLUMN a SET STATISTICS 10;\n");
}

TEST(CreateStatement, ForeignTableServerOptionsAndColumnOptions) {
  TableInfo ft = relation("ft", 'f');
  ft.attrs = {col("a", "integer")};
  ft.attrs[0].attfdwoptions = "column_name 'x'";
  // The server name is quoted for its capital, and the options text goes inside OPTIONS indented
  // on its own lines. Column options use ALTER FOREIGN TABLE.
  EXPECT_EQ(create(ft, "FOREIGN TABLE", {}, "", "", std::string("Srv"), std::string("schema_name 'r',\n    table_name 'y'")),
            "CREATE FOREIGN TABLE public.ft (\n    a integer\n)\nSERVER \"Srv\"\nOPTIONS (\n    schema_name 'r',\n    table_name 'y'\n);\n"
            "ALTER FOREIGN TABLE public.ft ALTER COLUMN a OPTIONS (\n    column_name 'x'\n);\n");
}

TEST(CreateStatement, ColumnErrorEndsTheBuilder) {
  TableInfo t = relation("t");
  t.attrs = {col("a", "text")};
  t.attrs[0].attcollation = 5;
  // Collation 5 is not in the map, so the whole statement fails with that column's message.
  auto text = dump_table_schema_only("TABLE", t, {}, kReserved, std::nullopt, std::nullopt,
                                     &kCollations, "", "");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text, "unknown collation 5 of column \"a\"");
}

TEST(RelationComments, ObjectColumnsAndOutOfRangeEntries) {
  TableInfo t = relation("t");
  t.attrs = {col("a", "integer"), col("Z", "integer")};
  const std::vector<CommentEntry> comments{
      {"table's", 0}, {"first", 1}, {"back\\slash", 2}, {"too far", 3}, {"negative", -1}};
  std::string out;
  dump_table_comment_only(t, comments, "TABLE", "public.t", kReserved, out);
  EXPECT_EQ(out,
            "COMMENT ON TABLE public.t IS 'table''s';\n"
            "COMMENT ON COLUMN public.t.a IS 'first';\n"
            "COMMENT ON COLUMN public.t.\"Z\" IS E'back\\\\slash';\n");
}

TEST(RelationSecurityLabels, EveryProviderAndColumn) {
  TableInfo t = relation("t");
  t.attrs = {col("a", "integer")};
  const std::vector<SecLabelEntry> labels{
      {"secret", "dummy", 0}, {"other", "Prov", 0}, {"col", "dummy", 1}, {"x", "dummy", 2}};
  std::string out;
  dump_table_sec_label_only(t, labels, "VIEW", "public.t", kReserved, out);
  EXPECT_EQ(out,
            "SECURITY LABEL FOR dummy ON VIEW public.t IS 'secret';\n"
            "SECURITY LABEL FOR \"Prov\" ON VIEW public.t IS 'other';\n"
            "SECURITY LABEL FOR dummy ON COLUMN public.t.a IS 'col';\n");
}

}  // namespace
}  // namespace relgraft::pgt_describer
