/*
 * Checks compare_stored_values, which compares, column by column, what each server's catalog says
 * about the values stored in table t's files. It also checks read_stored_values, which builds one
 * such record from a catalog row. A record holds the column number, the value kept for rows stored
 * before the column was added, a description of the OIDs its values carry and whether that
 * description was cut short, type definitions, composite versions, and for an index key the index
 * and key name. A failure names the difference and shows the remote side before the local one.
 */
#include "relgraft/lib/import/verify/stored_values.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "relgraft/pgt_describer/tests/model_builders.h"
#include "relgraft/pgt_describer/tests/test_rows.h"

namespace relgraft {
namespace {

namespace pgt = pgt_describer;
using pgt::testing::col;
using pgt::testing::relation;

// "select" is reserved, so messages quote the column select, while the index key to_color stays
// unquoted.
const pgt::ReservedWords kReserved{"select"};

// Both enums have the same labels with other OIDs, so they compare as different.
const std::string kEnum = "enum with labels 16480 'sad' at 1, 16482 'ok' at 2";
const std::string kOtherEnum = "enum with labels 16400 'sad' at 1, 16402 'ok' at 2";

// The kept value is written in braces, such as "{ok}", which messages show as ok; cut marks a
// description that was cut short.
StoredValues column(int16_t attnum, std::optional<std::string> missing, std::string carried, bool cut = false) {
  return StoredValues{attnum, std::move(missing), std::move(carried), cut};
}

StoredValues typed(int16_t attnum, std::string carried, std::vector<std::string> definitions,
                   std::vector<std::string> versions) {
  StoredValues v = column(attnum, std::nullopt, std::move(carried));
  v.type_definitions = std::move(definitions);
  v.composite_versions = std::move(versions);
  return v;
}

// Setting the index and key name makes the record an index key, which is matched only against the
// same index's key.
StoredValues index_key(const std::string& index, int16_t attnum, const std::string& name, std::string carried) {
  StoredValues v = column(attnum, std::nullopt, std::move(carried));
  v.index = index;
  v.key_name = name;
  return v;
}

// The columns are id and select, so attnum 2 is the column named select, the one the messages
// name.
pgt::TableInfo table() {
  pgt::TableInfo t = relation("t");
  t.attrs = {col("id", "integer"), col("select", "public.mood")};
  return t;
}

const std::string kChanged = "The columns of table public.t changed on one of the servers while it was being verified.";
const std::string kOids = "Column \"select\" of table public.t cannot be imported: its stored values carry OIDs of "
                          "the server that wrote them (of enum labels, or of composite, range or array element "
                          "types), and these are not the same on both servers.\n";
// A column of a built-in type, alike on both sides in every case.
const StoredValues kId = column(1, std::nullopt, "built-in type 23");

// Both sides' columns, and what comparing them gives: "ok" or the error's text.
struct Case {
  const char* what;
  std::vector<StoredValues> local, remote;
  std::string outcome;
};

// The table and reserved words are fixed for every case; only the two lists differ, local first
// and remote second.
void expect_outcomes(std::span<const Case> cases) {
  for (const Case& c : cases) {
    auto r = compare_stored_values(table(), kReserved, c.local, c.remote);
    EXPECT_EQ(r ? "ok" : r.error().to_string(), c.outcome) << c.what;
  }
}

TEST(StoredValues, BothSidesMustKeepTheSameMissingValueAndCarryTheSameOids) {
  const std::string missing = "Column \"select\" of table public.t cannot be imported: rows stored before the column "
                              "was added take its value from the catalog, not from the table's files, and the two "
                              "servers do not keep the same value there.\n";
  const StoredValues& id = kId;
  // A missing side shows as none, and "{\"a b\"}" shows as "a b" with its quotes. A cut-short
  // description on either side fails with its own message even when both describe the same OIDs.
  // An extra column or a different column number means the columns changed.
  const Case cases[] = {
      {"built-in types only", {id, column(2, std::nullopt, "built-in type 1007")},
       {id, column(2, std::nullopt, "built-in type 1007")}, "ok"},
      {"the same OIDs and missing value", {id, column(2, "{ok}", kEnum)}, {id, column(2, "{ok}", kEnum)}, "ok"},
      {"a missing value on one side only", {id, column(2, std::nullopt, kEnum)}, {id, column(2, "{ok}", kEnum)},
       missing + "Remote server: ok\nLocal server: none"},
      {"different missing values", {id, column(2, "{\"a b\"}", kEnum)}, {id, column(2, "{ok}", kEnum)},
       missing + "Remote server: ok\nLocal server: \"a b\""},
      {"other label OIDs", {id, column(2, std::nullopt, kOtherEnum)}, {id, column(2, std::nullopt, kEnum)},
       kOids + "Remote server:\n" + kEnum + "\nLocal server:\n" + kOtherEnum},
      {"a walk cut short on one side", {id, column(2, std::nullopt, kEnum)}, {id, column(2, std::nullopt, kEnum, true)},
       "Column \"select\" of table public.t cannot be imported: its type is nested too deeply, or refers to itself, "
       "for the type OIDs that its values carry to be checked."},
      {"a column more on one side", {id}, {id, column(2, std::nullopt, kEnum)}, kChanged},
      {"other column numbers", {id, column(2, std::nullopt, kEnum)}, {id, column(3, std::nullopt, kEnum)}, kChanged},
  };
  expect_outcomes(cases);
}

// Checked in this order: the definitions, the OIDs, the versions; the first
// difference is named.
TEST(StoredValues, TypesMustBeDefinedAlikeAndCompositeValuesCarryTheSameVersion) {
  const std::string subject = "Column \"select\" of table public.t cannot be imported: ";
  const std::string defined = subject +
                              "a type of its values is not defined alike on both servers (a domain's base type with "
                              "its modifier, NOT NULL or CHECK constraints, or the field types of a composite type), "
                              "so this server would hold values that its own type does not accept.\n";
  const std::string versions = subject +
                               "its values hold composite values, which carry the version of their type on the "
                               "server that wrote them and can be read only where the type has that version, and the "
                               "two servers' versions differ.\n";
  const std::string walk = "array of type 16500\n  composite type 16490";
  const std::string domain = "domain public.short over character varying(10) NOT NULL CHECK ((VALUE > 0))";
  const std::string pair = "composite type public.pair (integer, public.short)";
  // Two versions of one composite type; values written under one compare as different from the
  // other.
  const std::string v1 = "type public.pair, version 0/1563818";
  const std::string v2 = "type public.pair, version 0/15637E0";
  const StoredValues& id = kId;
  // "definitions before OIDs" differs in both definitions and OIDs but names the definitions.
  // "OIDs before versions" differs in OIDs and versions but names the OIDs. An index key against
  // another index, or against a table column, counts as changed columns.
  const Case cases[] = {
      {"all alike", {id, typed(2, walk, {pair, domain}, {v1})}, {id, typed(2, walk, {pair, domain}, {v1})}, "ok"},
      {"a domain's modifier", {id, typed(2, walk, {pair, domain}, {v1})},
       {id, typed(2, walk, {pair, "domain public.short over character varying(3) NOT NULL CHECK ((VALUE > 0))"}, {v1})},
       defined + "Remote server: domain public.short over character varying(3) NOT NULL CHECK ((VALUE > 0))\n"
                 "Local server: " + domain},
      {"a domain on one side only", {id, typed(2, walk, {pair}, {v1})}, {id, typed(2, walk, {pair, domain}, {v1})},
       defined + "Remote server: " + domain + "\nLocal server: none"},
      {"definitions before OIDs", {id, typed(2, walk, {pair}, {v1})},
       {id, typed(2, "composite type 16491", {"composite type public.pair (bigint)"}, {v1})},
       defined + "Remote server: composite type public.pair (bigint)\nLocal server: " + pair},
      {"OIDs before versions", {id, typed(2, walk, {pair}, {v1})}, {id, typed(2, "composite type 16491", {pair}, {v2})},
       kOids + "Remote server:\ncomposite type 16491\nLocal server:\n" + walk},
      {"another version", {id, typed(2, walk, {pair}, {v2})}, {id, typed(2, walk, {pair}, {v1})},
       versions + "Remote server: " + v1 + "\nLocal server: " + v2},
      {"versions on one side only", {id, typed(2, walk, {pair}, {})}, {id, typed(2, walk, {pair}, {v1})},
       versions + "Remote server: " + v1 + "\nLocal server: none"},
      {"an index's column",
       {id, index_key("t_color", 1, "to_color", "enum with labels 16480 'red' at 1")},
       {id, index_key("t_color", 1, "to_color", "enum with labels 16400 'red' at 1")},
       "Column to_color of index public.t_color on table public.t cannot be imported: its stored values carry OIDs "
       "of the server that wrote them (of enum labels, or of composite, range or array element types), and these are "
       "not the same on both servers.\nRemote server:\nenum with labels 16400 'red' at 1\nLocal server:\nenum with "
       "labels 16480 'red' at 1"},
      {"another index", {id, index_key("t_a", 1, "a", "built-in type 23")},
       {id, index_key("t_b", 1, "a", "built-in type 23")}, kChanged},
      {"an index's column against the table's", {id, index_key("t_a", 1, "a", "built-in type 23")},
       {id, column(1, std::nullopt, "built-in type 23")}, kChanged},
  };
  expect_outcomes(cases);
}

TEST(StoredValues, RowGivesTheMissingValueOnlyWhenTheCatalogKeepsOne) {
  using pgt::testing::kNull;
  pgt::testing::TestRow row{{"attnum", int64_t{2}},
                            {"atthasmissing", true},
                            {"missing_value", std::string("{7}")},
                            {"carried_oids", std::string("built-in type 23")},
                            {"cut_short", false},
                            {"index_name", kNull},
                            {"key_name", std::string("b")},
                            {"type_definitions", kNull},
                            {"composite_versions", kNull}};
  auto kept = read_stored_values(row);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(kept->attnum, 2);
  EXPECT_EQ(kept->missing_value, "{7}");
  EXPECT_EQ(kept->carried_oids, "built-in type 23");
  EXPECT_FALSE(kept->cut_short);
  EXPECT_FALSE(kept->index);
  // NULL arrays read as empty vectors, and a NULL index_name gives no index.
  EXPECT_EQ(kept->type_definitions, std::vector<std::string>{});
  EXPECT_EQ(kept->composite_versions, std::vector<std::string>{});

  // With atthasmissing false, the "{7}" still in the row gives no kept value, and a NULL
  // carried_oids reads as an empty string.
  row.set("atthasmissing", false)
      .set("carried_oids", kNull)
      .set("cut_short", true)
      .set("index_name", std::string("t_b"))
      .set("type_definitions", std::vector<std::string>{"domain public.d over integer"})
      .set("composite_versions", std::vector<std::string>{"type public.pair, version 0/1"});
  auto none = read_stored_values(row);
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_FALSE(none->missing_value);
  EXPECT_EQ(none->carried_oids, "");
  EXPECT_TRUE(none->cut_short);
  EXPECT_EQ(none->index, "t_b");
  EXPECT_EQ(none->key_name, "b");
  EXPECT_EQ(none->type_definitions, std::vector<std::string>{"domain public.d over integer"});
  EXPECT_EQ(none->composite_versions, std::vector<std::string>{"type public.pair, version 0/1"});
}

}  // namespace
}  // namespace relgraft
