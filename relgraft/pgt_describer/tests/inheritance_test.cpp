/*
 * Tests fill_inheritance_flag, which starts at one table and walks up through its ancestors in the
 * parents map, rewriting each inherited column's default, inherited NOT NULL flag and inherited
 * generated flag from the parents' columns. Each test fills a ParentsMap, where each table's entry
 * holds its parent oids and a done flag, and a TablesMap, both keyed by oid. It then calls the
 * pass once on the bottom table and checks the columns of every table the pass reached. The table
 * helper sets default_is_separate before the pass, so the tests also show where the pass changes
 * that flag.
 */
#include "relgraft/pgt_describer/inheritance.h"

#include <gtest/gtest.h>

#include "relgraft/pgt_describer/rules.h"

namespace relgraft::pgt_describer {
namespace {

// Builds an integer column. A false local marks it as inherited rather than declared on the table,
// and def becomes adsrc, which stays absent when no default is given.
AttrInfo column(std::string name, bool local, bool not_null = false,
                std::optional<std::string> def = std::nullopt) {
  AttrInfo a;
  a.attname = std::move(name);
  a.atttypname = "integer";
  a.attislocal = local;
  a.attnotnull = not_null;
  a.adsrc = std::move(def);
  return a;
}

// Each column's default_is_separate is computed once here, from the column as passed in and from
// relkind and partition. A later change to attgenerated does not update it.
TableInfo table(char relkind, std::vector<AttrInfo> attrs, bool partition = false) {
  TableInfo t;
  t.relkind = relkind;
  t.ispartition = partition;
  t.attrs = std::move(attrs);
  for (AttrInfo& a : t.attrs) a.default_is_separate = default_is_separate(a, relkind, partition);
  return t;
}

// parent(1) <- child(2) <- grandchild(3)
struct Chain {
  // Every entry starts with done false, so the tests can see which tables the pass visited.
  ParentsMap parents;
  TablesMap tables;
  Chain() {
    // Table 3's only parent is 2, 2's only parent is 1, and 1 has no parents, so 1 is the root of
    // the chain.
    parents[3] = {{2}, false};
    parents[2] = {{1}, false};
    parents[1] = {{}, false};
  }
};

// The parent's default of 42 is not passed down. Each inheriting column gets the literal NULL
// default, and each is flagged inherited_not_null because the column it inherits from is NOT NULL.
// The root has no parents, so it keeps its own default and its flag stays unset.
TEST(InheritancePass, ChildWithoutDefaultGetsNullAndGrandchildToo) {
  Chain c;
  c.tables[1] = table('r', {column("a", true, true, "42")});
  // A child's inherited column is NOT NULL itself when its parent's is.
  c.tables[2] = table('r', {column("a", false, true)});
  c.tables[3] = table('r', {column("a", false, true)});
  // Only the grandchild is passed in, so the pass must reach 2 and then 1 through the parents map.
  fill_inheritance_flag(3, c.parents, c.tables);

  for (uint32_t oid : {2u, 3u}) {
    const AttrInfo& a = c.tables[oid].attrs[0];
    EXPECT_EQ(a.adsrc, "NULL") << oid;
    EXPECT_TRUE(a.inherited_not_null) << oid;
    EXPECT_TRUE(a.default_is_separate) << "not printed, so only a separate statement sets it";
  }
  EXPECT_FALSE(c.tables[1].attrs[0].inherited_not_null);
  EXPECT_EQ(c.tables[1].attrs[0].adsrc, "42");
}

TEST(InheritancePass, OwnDefaultStaysAndIsWrittenOnlyWhenParentsDoNotGiveIt) {
  Chain c;
  c.tables[1] = table('r', {column("a", true, false, "1"), column("b", true, false, "2")});
  c.tables[2] = table('r', {column("a", false, false, "1"), column("b", false, false, "7")});
  // Table 3 is not an ancestor of 2, where this test starts, so it takes no part.
  c.tables[3] = table('r', {});
  // Column a repeats the parent's default of 1, so it can stay in the definition. Column b's 7
  // differs from the parent's 2, so only a separate statement keeps it.
  fill_inheritance_flag(2, c.parents, c.tables);
  const TableInfo& child = c.tables[2];
  EXPECT_EQ(child.attrs[0].adsrc, "1");
  EXPECT_FALSE(child.attrs[0].default_is_separate) << "INHERITS gives it the same default";
  EXPECT_EQ(child.attrs[1].adsrc, "7");
  EXPECT_TRUE(child.attrs[1].default_is_separate) << "its own default would be lost otherwise";
}

// The partition's inherited column begins with default_is_separate true, because table() treats an
// inherited column of a partition as separate. After the pass it has a NULL default and the flag
// is false.
TEST(InheritancePass, PrintedColumnOfAPartitionGetsNullInItsDefinition) {
  ParentsMap parents{{2, {{1}, false}}, {1, {{}, false}}};
  TablesMap tables;
  tables[1] = table('p', {column("a", true, false, "5")});
  tables[2] = table('r', {column("a", false)}, /*partition=*/true);
  fill_inheritance_flag(2, parents, tables);
  EXPECT_EQ(tables[2].attrs[0].adsrc, "NULL");
  EXPECT_FALSE(tables[2].attrs[0].default_is_separate);
}

// Column a is NOT NULL only in parent 2, and one parent is enough to set the flag. Column x comes
// only from parent 1, where it may be null. Column own exists in no parent, so it gets neither the
// flag nor a default.
TEST(InheritancePass, NotNullFromAnyOfSeveralParents) {
  ParentsMap parents{{3, {{1, 2}, false}}, {1, {{}, false}}, {2, {{}, false}}};
  TablesMap tables;
  tables[1] = table('r', {column("a", true, false), column("x", true, false)});
  tables[2] = table('r', {column("a", true, true)});
  tables[3] = table('r', {column("a", false), column("x", false), column("own", true)});
  fill_inheritance_flag(3, parents, tables);
  EXPECT_TRUE(tables[3].attrs[0].inherited_not_null);
  EXPECT_FALSE(tables[3].attrs[1].inherited_not_null);
  EXPECT_FALSE(tables[3].attrs[2].inherited_not_null);
  EXPECT_FALSE(tables[3].attrs[2].adsrc.has_value());
}

// The dropped child column is left untouched, although the parent's a has a default and is NOT
// NULL. The generated column g keeps its expression in line.
TEST(InheritancePass, SkipsDroppedColumnsViewsAndGeneratedDefaults) {
  ParentsMap parents{{2, {{1}, false}}, {1, {{}, false}}};
  TablesMap tables;
  tables[1] = table('r', {column("a", true, true, "1"), column("g", true, false, "a * 2")});
  // This runs after table() has computed the flags for this parent column.
  tables[1].attrs[1].attgenerated = 's';
  AttrInfo dropped = column("a", false);
  dropped.attisdropped = true;
  AttrInfo generated = column("g", false, false, "a * 2");
  generated.attgenerated = 's';
  tables[2] = table('r', {dropped, generated});
  fill_inheritance_flag(2, parents, tables);
  EXPECT_FALSE(tables[2].attrs[0].adsrc.has_value());
  EXPECT_FALSE(tables[2].attrs[0].inherited_not_null);
  EXPECT_FALSE(tables[2].attrs[1].default_is_separate);

  // The view's column a shares its name with a NOT NULL parent column that has a default, yet it
  // receives neither.
  ParentsMap view_parents{{2, {{1}, false}}, {1, {{}, false}}};
  TablesMap views;
  views[1] = table('r', {column("a", true, true, "1")});
  views[2] = table('v', {column("a", true)});
  fill_inheritance_flag(2, view_parents, views);
  EXPECT_FALSE(views[2].attrs[0].adsrc.has_value());
  EXPECT_FALSE(views[2].attrs[0].inherited_not_null);
  EXPECT_TRUE(view_parents[1].done) << "a view's parents are still processed";
}

// Column g is generated in parent 2 but not in parent 1, and one generating parent is enough.
// Column plain is generated nowhere, and column h is generated only in the child itself. Table 2
// has no parents, so its own g is never marked.
TEST(InheritancePass, GeneratedInAnyParentIsMarkedOnTheChildColumn) {
  ParentsMap parents{{3, {{1, 2}, false}}, {1, {{}, false}}, {2, {{}, false}}};
  TablesMap tables;
  tables[1] = table('r', {column("g", true), column("plain", true)});
  tables[2] = table('r', {column("g", true, false, "a * 2")});
  tables[2].attrs[0].attgenerated = 's';
  AttrInfo own = column("g", true, false, "a * 2");
  own.attgenerated = 's';
  AttrInfo only_here = column("h", true, false, "a + 1");
  only_here.attgenerated = 's';
  tables[3] = table('r', {own, column("plain", false), only_here});
  fill_inheritance_flag(3, parents, tables);
  EXPECT_TRUE(tables[3].attrs[0].inherited_generated);
  EXPECT_EQ(tables[3].attrs[0].adsrc, "a * 2");
  EXPECT_FALSE(tables[3].attrs[1].inherited_generated);
  EXPECT_FALSE(tables[3].attrs[2].inherited_generated);
  EXPECT_FALSE(tables[2].attrs[0].inherited_generated);
}

TEST(InheritancePass, EachRelationOnceEvenWithSharedGrandparent) {
  // 4 inherits 2 and 3, both inherit 1: the grandparent's "NULL" must not be
  // given twice, and the diamond must terminate.
  ParentsMap parents{
      {4, {{2, 3}, false}}, {2, {{1}, false}}, {3, {{1}, false}}, {1, {{}, false}}};
  TablesMap tables;
  tables[1] = table('r', {column("a", true, false, "9")});
  tables[2] = table('r', {column("a", false)});
  tables[3] = table('r', {column("a", false)});
  tables[4] = table('r', {column("a", false)});
  // Tables 2, 3 and 4 must each end up with exactly NULL, and done must be set on every node,
  // including the shared parent 1 reached through both paths.
  fill_inheritance_flag(4, parents, tables);
  for (uint32_t oid : {2u, 3u, 4u}) EXPECT_EQ(tables[oid].attrs[0].adsrc, "NULL") << oid;
  for (uint32_t oid : {1u, 2u, 3u, 4u}) EXPECT_TRUE(parents[oid].done) << oid;
}

}  // namespace
}  // namespace relgraft::pgt_describer
