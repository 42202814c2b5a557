/*
 * Tests the rule functions of rules.h on their own, with no rows or maps: sequence default bounds,
 * the components mask rules, the choice between an in-line and a separate column default, and
 * AttrInfo equality. Equality compares only the fields that define a live column, and for dropped
 * columns only their physical layout. Each test is table-driven, so a new case is one more row.
 */
#include "relgraft/pgt_describer/rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace relgraft::pgt_describer {
namespace {

TEST(SequenceDefaultBounds, FollowTypeAndDirection) {
  struct Case {
    std::string type;
    int64_t increment;
    int64_t min;
    int64_t max;
  };
  // An increment of 0 or more gives a min of 1 and the type's largest value as max. A negative
  // increment gives the type's smallest value as min and -1 as max.
  const Case cases[] = {
      {"smallint", 1, 1, 32767},
      {"smallint", -1, -32768, -1},
      {"integer", 0, 1, 2147483647},
      {"integer", -5, -2147483648LL, -1},
      {"bigint", 7, 1, std::numeric_limits<int64_t>::max()},
      {"bigint", -1, std::numeric_limits<int64_t>::min(), -1},
  };
  for (const Case& c : cases) {
    auto bounds = sequence_default_bounds(c.type, c.increment);
    ASSERT_TRUE(bounds) << c.type;
    EXPECT_EQ(bounds->default_min, c.min) << c.type << " " << c.increment;
    EXPECT_EQ(bounds->default_max, c.max) << c.type << " " << c.increment;
  }
}

TEST(SequenceDefaultBounds, RejectsAnyOtherTypeText) {
  // Matching is exact, so a different case, an alias or a trailing space all fail. The error text
  // ends with the type exactly as given.
  for (std::string type : {"", "numeric", "Integer", "int4", "bigint "}) {
    auto bounds = sequence_default_bounds(type, 1);
    ASSERT_FALSE(bounds) << type;
    EXPECT_EQ(bounds.error().text, "unrecognized sequence type: " + type);
  }
}

TEST(Components, CompositeTypesGetNothingAndAclDifferencesKeepTheMask) {
  // components_by_relation returns 0 for composite types and the whole mask when the relation has
  // its own privileges. Otherwise it returns no value, and components_by_column_acl then keeps the
  // mask or clears bit 0x10.
  EXPECT_EQ(components_by_relation('c', true, 0xFFFF), 0u);
  EXPECT_EQ(components_by_relation('c', false, 0xFFFF), 0u);
  EXPECT_EQ(components_by_relation('r', true, 0xFFFF), 0xFFFFu);
  EXPECT_EQ(components_by_relation('r', false, 0xFFFF), std::nullopt);
  EXPECT_EQ(components_by_column_acl(0xFFFF, true), 0xFFFFu);
  EXPECT_EQ(components_by_column_acl(0xFFFF, false), 0xFFEFu);
  EXPECT_EQ(components_by_column_acl(1, false), 1u);
}

TEST(DefaultIsSeparate, FollowsPrintingKindAndGeneration) {
  struct Case {
    const char* what;
    bool dropped;
    bool local;
    char generated;
    char relkind;
    bool partition;
    bool expected;
  };
  // A default is separate for a live local column of a table or view and for a live inherited
  // column of a partition. It is never separate for an inherited column of a plain child, a
  // dropped column or a generated one, even on a partition.
  const Case cases[] = {
      {"local column of a table", false, true, 0, 'r', false, true},
      {"inherited column of a child", false, false, 0, 'r', false, false},
      {"inherited column of a partition", false, false, 0, 'r', true, true},
      {"dropped column", true, true, 0, 'r', false, false},
      {"column of a view", false, true, 0, 'v', false, true},
      {"stored generated column", false, true, 's', 'r', false, false},
      {"generated column of a partition", false, false, 's', 'r', true, false},
  };
  for (const Case& c : cases) {
    AttrInfo column;
    column.attisdropped = c.dropped;
    column.attislocal = c.local;
    column.attgenerated = c.generated;
    EXPECT_EQ(default_is_separate(column, c.relkind, c.partition), c.expected) << c.what;
  }
}

AttrInfo plain_column() {
  AttrInfo a;
  a.attname = "a";
  a.atttypname = "integer";
  a.attlen = 4;
  a.attstorage = 'p';
  a.attalign = 'i';
  a.attidentity = 0;
  a.attstattarget = -1;
  return a;
}

TEST(AttrInfoEquality, ComparesTheDefinitionFieldsOnly) {
  using Change = void (*)(AttrInfo&);
  struct Case {
    const char* what;
    Change change;
    bool equal;
  };
  // The statistics target, generated flag, local flag, options and type modifier are ignored.
  // Every other field must match, including whether a default is present.
  const Case cases[] = {
      {"identical", [](AttrInfo&) {}, true},
      {"statistics target", [](AttrInfo& a) { a.attstattarget = 100; }, true},
      {"generated", [](AttrInfo& a) { a.attgenerated = 's'; }, true},
      {"local", [](AttrInfo& a) { a.attislocal = !a.attislocal; }, true},
      {"options", [](AttrInfo& a) { a.attoptions = "n_distinct=1"; }, true},
      {"type modifier", [](AttrInfo& a) { a.atttypmod = 12; }, true},
      {"length", [](AttrInfo& a) { a.attlen = 8; }, false},
      {"name", [](AttrInfo& a) { a.attname = "A"; }, false},
      {"type", [](AttrInfo& a) { a.atttypname = "bigint"; }, false},
      {"identity", [](AttrInfo& a) { a.attidentity = 'd'; }, false},
      {"storage", [](AttrInfo& a) { a.attstorage = 'x'; }, false},
      {"not null", [](AttrInfo& a) { a.attnotnull = true; }, false},
      {"alignment", [](AttrInfo& a) { a.attalign = 'd'; }, false},
      {"collation", [](AttrInfo& a) { a.attcollation = 100; }, false},
      {"a default present", [](AttrInfo& a) { a.adsrc = "1"; }, false},
  };
  for (const Case& c : cases) {
    AttrInfo changed = plain_column();
    c.change(changed);
    EXPECT_EQ(plain_column() == changed, c.equal) << c.what;
  }
  // Two present defaults are compared by their text, so 1 and 2 differ.
  AttrInfo one = plain_column();
  AttrInfo other = plain_column();
  one.adsrc = "1";
  other.adsrc = "2";
  EXPECT_FALSE(one == other);
  other.adsrc = "1";
  EXPECT_TRUE(one == other);
}

// Rows stored before the drop still hold the column's bytes: two dropped
// columns match when those are laid out alike, whatever else they kept.
TEST(AttrInfoEquality, DroppedColumnsMatchByLayoutOnly) {
  // A dropped column never equals a live one, whichever side it is on.
  AttrInfo dropped = plain_column();
  dropped.attbyval = true;
  dropped.attisdropped = true;
  EXPECT_FALSE(dropped == plain_column());
  EXPECT_FALSE(plain_column() == dropped);
  EXPECT_TRUE(dropped == dropped);

  using Change = void (*)(AttrInfo&);
  struct Case {
    const char* what;
    Change change;
    bool equal;
  };
  // Between dropped columns, name and storage may differ. Length, by-value and alignment must
  // agree.
  const Case cases[] = {
      {"name", [](AttrInfo& a) { a.attname = "........pg.dropped.7........"; }, true},
      {"storage", [](AttrInfo& a) { a.attstorage = 'x'; }, true},
      {"length", [](AttrInfo& a) { a.attlen = 8; }, false},
      {"by value", [](AttrInfo& a) { a.attbyval = false; }, false},
      {"alignment", [](AttrInfo& a) { a.attalign = 'd'; }, false},
  };
  for (const Case& c : cases) {
    AttrInfo changed = dropped;
    c.change(changed);
    EXPECT_EQ(dropped == changed, c.equal) << c.what;
  }
}

}  // namespace
}  // namespace relgraft::pgt_describer
