/*
 * Tests the readers that turn one catalog query row into a model value, from table info,
 * attributes, indexes, checks and foreign keys to small single-value rows. Each TestRow records
 * the name of every column read in reads, so a test can check which columns a reader touched, as
 * well as the values it mapped. A missing required value ends the reading at once with an error
 * whose text is checked. Readers that take a components mask copy it into the objects they build,
 * while the table-info reader first narrows it by the relation rules.
 */
#include "relgraft/pgt_describer/row_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "relgraft/pgt_describer/tests/test_rows.h"

namespace relgraft::pgt_describer {
namespace {

using testing::kNull;
using testing::TestRow;
using testing::Value;

// True when the reader asked the row for that column at least once.
bool was_read(const TestRow& row, const std::string& name) {
  return std::find(row.reads.begin(), row.reads.end(), name) != row.reads.end();
}

// A table-info row of an ordinary table without privileges of its own.
TestRow table_info_row() {
  return TestRow{
      {"tableoid", int64_t{1259}}, {"oid", int64_t{16384}}, {"relname", std::string("t")},
      {"relacl", kNull}, {"rrelacl", kNull}, {"relkind", std::string("r")},
      {"relnamespace", std::string("public")}, {"rolname", std::string("owner")},
      {"relchecks", int64_t{1}}, {"relhastriggers", false}, {"relhasindex", true},
      {"relhasrules", false}, {"relhasoids", false}, {"relrowsecurity", false},
      {"relforcerowsecurity", false}, {"relfrozenxid", int64_t{700}}, {"relminmxid", int64_t{1}},
      {"toid", kNull}, {"tfrozenxid", kNull}, {"tminmxid", kNull},
      {"relpersistence", std::string("p")}, {"relispopulated", true},
      {"relreplident", std::string("d")}, {"relpages", int64_t{0}}, {"amname", std::string("heap")},
      {"reloftype", kNull}, {"owning_tab", kNull}, {"owning_col", kNull},
      {"reltablespace", kNull}, {"reloptions", kNull}, {"checkoption", kNull},
      {"toast_reloptions", kNull}, {"is_identity_sequence", false}, {"changed_acl", false},
      {"partkeydef", kNull}, {"ispartition", false}, {"partbound", kNull}};
}

TEST(TableInfoRow, MapsNullsAndSharesNothingYet) {
  const TestRow row = table_info_row();
  // The mask passed in is kComponentsAll, and the reader narrows it by the relation's kind and
  // privileges.
  auto t = read_table_info(row, kComponentsAll);
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(t->object.name, "t");
  EXPECT_EQ(*t->object.namespace_name, "public");
  EXPECT_EQ(t->object.oid, 16384u);
  // Null oid columns read as 0 and null text columns as empty strings, not as errors.
  EXPECT_EQ(t->toid, 0u);
  EXPECT_EQ(t->reltablespace, "");
  EXPECT_EQ(t->partkeydef, "");
  EXPECT_EQ(t->amname, "heap");
  EXPECT_EQ(t->relchecks, 1);
  EXPECT_EQ(t->object.components, 0xFFEFu) << "no privilege difference anywhere";
  EXPECT_FALSE(was_read(row, "owning_col")) << "owning_col is read only with owning_tab";
  // A fresh table has no columns. read_attr produces them from rows of their own.
  EXPECT_TRUE(t->attrs.empty());
}

TEST(TableInfoRow, ComponentsRuleReadsChangedAclOnlyWhenNeeded) {
  struct Case {
    const char* what;
    const char* relkind;
    Value relacl;
    Value changed_acl;
    uint32_t expected;
    bool reads_changed_acl;
  };
  // A composite type gets 0 without any privilege column being read. A non-null relacl keeps the
  // whole mask. Otherwise changed_acl decides: true keeps 0xFFFF, and false clears bit 0x10 to
  // give 0xFFEF.
  const Case cases[] = {
      {"composite type", "c", kNull, kNull, 0, false},
      {"own privileges differ", "r", std::vector<std::string>{"a=r/b"}, kNull, 0xFFFF, false},
      {"a column privilege differs", "r", kNull, true, 0xFFFF, true},
      {"nothing differs", "v", kNull, false, 0xFFEF, true},
  };
  for (const Case& c : cases) {
    TestRow row = table_info_row();
    row.set("relkind", std::string(c.relkind)).set("relacl", c.relacl).set("changed_acl", c.changed_acl);
    auto t = read_table_info(row, kComponentsAll);
    ASSERT_TRUE(t) << c.what << ": " << t.error().text;
    EXPECT_EQ(t->object.components, c.expected) << c.what;
    EXPECT_EQ(was_read(row, "changed_acl"), c.reads_changed_acl) << c.what;
  }
}

TEST(TableInfoRow, OwnedSequenceAndFirstError) {
  TestRow row = table_info_row();
  // owning_col is read here only because owning_tab is set. With mask 1, the false changed_acl
  // leaves 1, since bit 0x10 is not set.
  row.set("relkind", std::string("S")).set("owning_tab", int64_t{16000}).set("owning_col", int64_t{2});
  auto t = read_table_info(row, 1);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->owning_tab, 16000u);
  EXPECT_EQ(t->owning_col, 2);
  EXPECT_EQ(t->object.components, 1u);

  // rolname is required. Clearing reads first means the check below sees only this second call.
  row.set("rolname", kNull);
  row.reads.clear();
  auto failed = read_table_info(row, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "expected value but missing");
  EXPECT_FALSE(was_read(row, "partbound")) << "the first error ends the reading";
}

// A live, local integer column whose name is c followed by its attnum.
TestRow attr_row(int64_t attnum) {
  return TestRow{
      {"attnum", attnum}, {"attname", std::string("c") + std::to_string(attnum)},
      {"atttypmod", int64_t{-1}}, {"attstattarget", int64_t{-1}}, {"attstorage", std::string("p")},
      {"typstorage", std::string("p")}, {"attnotnull", false}, {"attisdropped", false},
      {"attlen", int64_t{4}}, {"attalign", std::string("i")}, {"attbyval", true}, {"attislocal", true},
      {"atttypname", std::string("integer")}, {"attgenerated", std::string("")},
      {"attmissingval", kNull}, {"attidentity", std::string("")}, {"attfdwoptions", std::string("")},
      {"attcollation", int64_t{0}}, {"attoptions", kNull}, {"adsrc", kNull}};
}

TEST(AttributeRow, DroppedColumnAndSkippedRow) {
  TableInfo table;
  table.relkind = 'r';
  TestRow dropped = attr_row(1);
  dropped.set("attisdropped", true).set("atttypname", kNull).set("typstorage", kNull);
  // For a dropped column, the null type name reads as empty, the null type storage as a space, and
  // the empty attidentity as NUL. default_is_separate is false, as for any dropped column.
  auto a = read_attr(dropped, 1, table);
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->atttypname, "");
  EXPECT_EQ((*a)->typstorage, ' ');
  EXPECT_EQ((*a)->attidentity, '\0');
  EXPECT_FALSE((*a)->default_is_separate);

  TestRow out_of_place = attr_row(5);
  // The caller expects position 2 but the row says 5. The reader reads only attnum and returns
  // success with no column, so the row is skipped.
  auto skipped = read_attr(out_of_place, 2, table);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->has_value());
  EXPECT_EQ(out_of_place.reads, std::vector<std::string>{"attnum"});
}

// A stored generated expression stays in the column definition. Clearing attgenerated on the same
// row turns it into an ordinary default of a local column, which must be set separately.
TEST(AttributeRow, GeneratedColumnKeepsItsExpressionInLine) {
  TableInfo table;
  table.relkind = 'r';
  TestRow row = attr_row(1);
  row.set("attgenerated", std::string("s")).set("adsrc", std::string("(a * 2)"));
  auto a = read_attr(row, 1, table);
  ASSERT_TRUE(a && *a);
  EXPECT_FALSE((*a)->default_is_separate);
  row.set("attgenerated", std::string(""));
  EXPECT_TRUE((*read_attr(row, 1, table))->default_is_separate);
}

// Only contype varies between rows. condeferrable and condeferred are null, and the condef text is
// fixed so that it can be checked on the constraint.
TestRow index_row(Value contype) {
  return TestRow{
      {"tableoid", int64_t{1259}}, {"oid", int64_t{20000}}, {"indexname", std::string("i")},
      {"parentidx", kNull}, {"indexdef", std::string("CREATE INDEX i ON public.t USING btree (a)")},
      {"indnkeyatts", int64_t{1}}, {"indnatts", int64_t{1}}, {"indkey", std::vector<int64_t>{1}},
      {"indisclustered", false}, {"indisreplident", false}, {"contype", contype},
      {"conname", std::string("c")}, {"condeferrable", kNull}, {"condeferred", kNull},
      {"contableoid", int64_t{2606}}, {"conoid", int64_t{20001}},
      {"condef", std::string("EXCLUDE USING gist (a WITH =)")}, {"tablespace", kNull},
      {"indreloptions", kNull}, {"indstatcols", kNull}, {"indstatvals", kNull}};
}

TEST(IndexRow, ConstraintPartOnlyForIndexBackedKinds) {
  TableInfo table;
  table.object.namespace_name = std::make_shared<const std::string>("public");
  for (const char* kind : {"p", "u", "x"}) {
    const TestRow row = index_row(std::string(kind));
    // The constraint copies the components mask 5, and the index shares the table's schema
    // pointer.
    auto x = read_index(row, table, 5);
    ASSERT_TRUE(x) << kind;
    ASSERT_TRUE(x->constraint) << kind;
    EXPECT_EQ(x->constraint->info.contype, kind[0]);
    EXPECT_EQ(x->constraint->info.condef, "EXCLUDE USING gist (a WITH =)");
    EXPECT_FALSE(x->constraint->condeferrable);
    EXPECT_EQ(x->constraint->info.object.components, 5u);
    EXPECT_EQ(x->object.namespace_name, table.object.namespace_name) << "shared, not copied";
  }
  // A null contype means a plain index, so no constraint is built and no constraint column is
  // read.
  const TestRow plain = index_row(kNull);
  auto x = read_index(plain, table, 5);
  ASSERT_TRUE(x);
  EXPECT_FALSE(x->constraint);
  EXPECT_FALSE(was_read(plain, "conname"));
  EXPECT_FALSE(was_read(plain, "condef"));

  TestRow no_key = index_row(kNull);
  // indkey is required even for a plain index, so a null value fails the row.
  no_key.set("indkey", kNull);
  auto failed = read_index(no_key, table, 5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "expected value but missing");
}

// An unvalidated check is separate. On a partition this holds only for the partition's own checks,
// and an inherited one stays in line.
TEST(CheckConstraintRow, UnvalidatedIsSeparate) {
  TableInfo table;
  TestRow row{{"tableoid", int64_t{2606}}, {"oid", int64_t{1}}, {"conname", std::string("c")},
              {"consrc", std::string("CHECK ((a > 0))")}, {"conislocal", true},
              {"convalidated", true}};
  EXPECT_FALSE(read_check_constraint(row, table, 1)->separate);
  row.set("convalidated", false);
  auto c = read_check_constraint(row, table, 1);
  EXPECT_TRUE(c->separate);
  EXPECT_EQ(c->contype, 'c');
  // A check row always yields contype c and no referenced table.
  EXPECT_EQ(c->confrelid, 0u);

  table.ispartition = true;
  EXPECT_TRUE(read_check_constraint(row, table, 1)->separate) << "a partition's own check";
  row.set("conislocal", false);
  EXPECT_FALSE(read_check_constraint(row, table, 1)->separate)
      << "ATTACH PARTITION needs the parent's checks in place";
}

// Each call builds its own schema string, so two reads of one row give equal values behind
// distinct pointers. The key read from a row is local and separate.
TEST(TableListForeignKeyRow, OwnerKeyAndOwnSchemaValuePerRow) {
  TestRow row{{"conrelid", int64_t{16390}}, {"is_cross", true}, {"tableoid", int64_t{2606}},
              {"oid", int64_t{16400}}, {"conname", std::string("fk")},
              {"relnamespace", std::string("sales")},
              {"condef", std::string("FOREIGN KEY (c) REFERENCES sales.c(id)")},
              {"confrelid", int64_t{16385}}, {"conindid", int64_t{16387}},
              {"root_conrelid", int64_t{16390}}, {"root_oid", int64_t{16400}},
              {"root_conname", std::string("fk")}, {"root_confrelid", int64_t{16385}},
              {"root_condef", std::string("FOREIGN KEY (c) REFERENCES sales.c(id)")},
              {"root_relnamespace", std::string("sales")}};
  auto first = read_table_list_foreign_key(row, 1);
  auto second = read_table_list_foreign_key(row, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->conrelid, 16390u);
  EXPECT_TRUE(first->is_cross);
  const ConstraintInfo& key = first->key;
  EXPECT_EQ(key.object.name, "fk");
  EXPECT_EQ(key.object.oid, 16400u);
  EXPECT_EQ(key.object.tableoid, 2606u);
  EXPECT_EQ(key.object.components, 1u);
  EXPECT_EQ(key.confrelid, 16385u);
  EXPECT_EQ(key.condef, "FOREIGN KEY (c) REFERENCES sales.c(id)");
  EXPECT_EQ(key.contype, 'f');
  EXPECT_TRUE(key.conislocal);
  EXPECT_TRUE(key.separate);
  ASSERT_TRUE(key.object.namespace_name);
  EXPECT_EQ(*key.object.namespace_name, "sales");
  EXPECT_NE(key.object.namespace_name, second->key.object.namespace_name);

  // Null relnamespace and condef stay absent without failing. is_cross is required, so setting it
  // to null below fails the row.
  row.set("relnamespace", kNull).set("condef", kNull).set("is_cross", false);
  auto bare = read_table_list_foreign_key(row, 1);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->key.object.namespace_name);
  EXPECT_FALSE(bare->key.condef);
  EXPECT_FALSE(bare->is_cross);

  row.set("is_cross", kNull);
  auto failed = read_table_list_foreign_key(row, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "expected value but missing");
}

// A partition's child key: the row names the key on the partitioned table
// that it belongs to, with that table's schema.
TEST(TableListForeignKeyRow, PartitionLevelKeyCarriesItsTopLevelKey) {
  // The key's fields come from the partition's own columns, and the root key's come from the root_
  // columns, each with its own schema. For example, the key is in parts while its root is in
  // public.
  TestRow row{{"conrelid", int64_t{16427}}, {"is_cross", true}, {"tableoid", int64_t{2606}},
              {"oid", int64_t{16474}}, {"conname", std::string("ev_cust")},
              {"relnamespace", std::string("parts")},
              {"condef", std::string("FOREIGN KEY (cid) REFERENCES public.cust_1(id)")},
              {"confrelid", int64_t{16389}}, {"conindid", int64_t{16387}},
              {"root_conrelid", int64_t{16413}}, {"root_oid", int64_t{16463}},
              {"root_conname", std::string("ev_cust_top")}, {"root_confrelid", int64_t{16384}},
              {"root_condef", std::string("FOREIGN KEY (cid) REFERENCES public.cust(id)")},
              {"root_relnamespace", std::string("public")}};
  auto f = read_table_list_foreign_key(row, 1);
  ASSERT_TRUE(f) << f.error().text;
  EXPECT_EQ(f->key.object.oid, 16474u);
  EXPECT_EQ(f->key.confrelid, 16389u);
  EXPECT_EQ(f->root_conrelid, 16413u);
  const ConstraintInfo& root = f->root;
  EXPECT_EQ(root.object.oid, 16463u);
  EXPECT_EQ(root.object.name, "ev_cust_top");
  EXPECT_EQ(root.object.tableoid, 2606u);
  EXPECT_EQ(root.confrelid, 16384u);
  EXPECT_EQ(root.condef, "FOREIGN KEY (cid) REFERENCES public.cust(id)");
  EXPECT_EQ(root.contype, 'f');
  ASSERT_TRUE(root.object.namespace_name);
  EXPECT_EQ(*root.object.namespace_name, "public");
  EXPECT_EQ(*f->key.object.namespace_name, "parts");

  // Each root_ column needed by the root key is required, and root_oid is one of them.
  row.set("root_oid", kNull);
  auto failed = read_table_list_foreign_key(row, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "expected value but missing");
}

TEST(SmallRows, ViewDefinitionReservedWordsAndSequences) {
  // Exactly one trailing semicolon is stripped, and leading spaces and inner line breaks are kept.
  // Text that is empty, lacks the semicolon or has anything after it fails.
  EXPECT_EQ(read_view_definition(TestRow{{"viewdef", std::string(" SELECT 1;")}}).value(), " SELECT 1");
  EXPECT_EQ(read_view_definition(TestRow{{"viewdef", std::string(" SELECT\n 1;")}}).value(), " SELECT\n 1");
  for (std::string bad : {"", "SELECT 1", "SELECT 1; "}) {
    auto v = read_view_definition(TestRow{{"viewdef", bad}});
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().text, "result pg_catalog.pg_get_viewdef() must trailed by ';'");
  }

  // Type 0 means an unreserved word. Every other type, negative ones included, returns the word.
  const TestRow unreserved{{"word_type", int64_t{0}}};
  EXPECT_EQ(read_reserved_word(unreserved).value(), std::nullopt) << "word is not read for type 0";
  for (int64_t type : {1, 2, 3, -1})
    EXPECT_EQ(read_reserved_word(TestRow{{"word_type", type}, {"word", std::string("w")}}).value(), "w");

  // The bounds come from the type and the sign of the increment, not from the row's seqmin and
  // seqmax. Here integer with -1 gives a min of -2147483648 and a max of -1.
  TestRow seq{{"seqtypid", std::string("integer")}, {"seqstart", int64_t{1}},
              {"seqincrement", int64_t{-1}}, {"seqmax", int64_t{-1}}, {"seqmin", int64_t{-10}},
              {"seqcache", int64_t{1}}, {"seqcycle", false}};
  auto s = read_sequence_info(seq);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->default_min, -2147483648LL);
  EXPECT_EQ(s->default_max, -1);
  // A null type reads as empty text, which the type check rejects, so nothing follows the colon.
  seq.set("seqtypid", kNull);
  EXPECT_EQ(read_sequence_info(seq).error().text, "unrecognized sequence type: ");

  const ReservedWords reserved{"user"};
  // A present namespace qualifies the name, and C is quoted for its case. Without a namespace only
  // the name is written, quoted here because user is reserved.
  EXPECT_EQ(read_collation_name(TestRow{{"collnamespace", std::string("pg_catalog")},
                                        {"collname", std::string("C")}}, reserved).value(),
            "pg_catalog.\"C\"");
  EXPECT_EQ(read_collation_name(TestRow{{"collnamespace", kNull}, {"collname", std::string("user")}},
                                reserved).value(),
            "\"user\"");
}

}  // namespace
}  // namespace relgraft::pgt_describer
