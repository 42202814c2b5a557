#include "relgraft/lib/import/stored_values.h"

#include <gtest/gtest.h>

#include <vector>

#include "relgraft/pgt_describer/tests/model_builders.h"
#include "relgraft/pgt_describer/tests/test_rows.h"

namespace relgraft {
namespace {

namespace pgt = pgt_describer;
using pgt::testing::col;
using pgt::testing::relation;

const pgt::ReservedWords kReserved{"select"};

const std::string kEnum = "enum with labels 16480 'sad' at 1, 16482 'ok' at 2";
const std::string kOtherEnum = "enum with labels 16400 'sad' at 1, 16402 'ok' at 2";

StoredValues column(int16_t attnum, std::optional<std::string> missing, std::string carried, bool cut = false) {
  return StoredValues{attnum, std::move(missing), std::move(carried), cut};
}

pgt::TableInfo table() {
  pgt::TableInfo t = relation("t");
  t.attrs = {col("id", "integer"), col("select", "public.mood")};
  return t;
}

std::string outcome(const std::vector<StoredValues>& local, const std::vector<StoredValues>& remote) {
  auto r = compare_stored_values(table(), kReserved, local, remote);
  return r ? "ok" : r.error().to_string();
}

TEST(StoredValues, BothSidesMustKeepTheSameMissingValueAndCarryTheSameOids) {
  const std::string missing = "Column \"select\" of table public.t cannot be imported: rows stored before the column "
                              "was added take its value from the catalog, not from the table's files, and the two "
                              "servers do not keep the same value there.\n";
  const std::string oids = "Column \"select\" of table public.t cannot be imported: its stored values carry OIDs of "
                           "the server that wrote them (of enum labels, or of composite, range or array element "
                           "types), and these are not the same on both servers.\n";
  const std::string changed = "The columns of table public.t changed on one of the servers while it was being verified.";
  const StoredValues id = column(1, std::nullopt, "built-in type 23");
  struct Case {
    const char* what;
    std::vector<StoredValues> local, remote;
    std::string outcome;
  };
  const Case cases[] = {
      {"built-in types only", {id, column(2, std::nullopt, "built-in type 1007")},
       {id, column(2, std::nullopt, "built-in type 1007")}, "ok"},
      {"the same OIDs and missing value", {id, column(2, "{ok}", kEnum)}, {id, column(2, "{ok}", kEnum)}, "ok"},
      {"a missing value on one side only", {id, column(2, std::nullopt, kEnum)}, {id, column(2, "{ok}", kEnum)},
       missing + "Remote server: ok\nLocal server: none"},
      {"different missing values", {id, column(2, "{\"a b\"}", kEnum)}, {id, column(2, "{ok}", kEnum)},
       missing + "Remote server: ok\nLocal server: \"a b\""},
      {"other label OIDs", {id, column(2, std::nullopt, kOtherEnum)}, {id, column(2, std::nullopt, kEnum)},
       oids + "Remote server:\n" + kEnum + "\nLocal server:\n" + kOtherEnum},
      {"a walk cut short on one side", {id, column(2, std::nullopt, kEnum)}, {id, column(2, std::nullopt, kEnum, true)},
       "Column \"select\" of table public.t cannot be imported: its type is nested too deeply, or refers to itself, "
       "for the type OIDs that its values carry to be checked."},
      {"a column more on one side", {id}, {id, column(2, std::nullopt, kEnum)}, changed},
      {"other column numbers", {id, column(2, std::nullopt, kEnum)}, {id, column(3, std::nullopt, kEnum)}, changed},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.local, c.remote), c.outcome) << c.what;
}

TEST(StoredValues, RowGivesTheMissingValueOnlyWhenTheCatalogKeepsOne) {
  using pgt::testing::kNull;
  pgt::testing::TestRow row{{"attnum", int64_t{2}},
                            {"atthasmissing", true},
                            {"missing_value", std::string("{7}")},
                            {"carried_oids", std::string("built-in type 23")},
                            {"cut_short", false}};
  auto kept = read_stored_values(row);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(kept->attnum, 2);
  EXPECT_EQ(kept->missing_value, "{7}");
  EXPECT_EQ(kept->carried_oids, "built-in type 23");
  EXPECT_FALSE(kept->cut_short);

  row.set("atthasmissing", false).set("carried_oids", kNull).set("cut_short", true);
  auto none = read_stored_values(row);
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_FALSE(none->missing_value);
  EXPECT_EQ(none->carried_oids, "");
  EXPECT_TRUE(none->cut_short);
}

}  // namespace
}  // namespace relgraft
