// The row source over client rows: columns by name, each getter for its own
// server type, and the end of the call for values the model cannot take.
#include <gtest/gtest.h>

#include "panic-handler/panic.h"
#include "pg-client-additions/tests/binary_rows.h"
#include "pg-client-additions/vantar/type_oids.h"
#include "relgraft/pgt_describer/client_connection.h"
#include "relgraft/pgt_describer/row_mapping.h"

namespace relgraft::pgt_describer {
namespace {

namespace types = vantar::types;
using vantar_tests::be;
using vantar_tests::binary_row;

// The text a call ends with, or "" when it goes on.
template <class F>
std::string panic_text(F&& read) {
  // The read runs inside a try, so a Panic thrown by a getter becomes its message; any other
  // exception still leaves the test.
  try {
    read();
  } catch (const orvik_panic_handler::Panic& p) {
    return p.message();
  }
  // An empty result means the read returned normally, which lets a test expect "" for a getter
  // that must not end the call.
  return "";
}

TEST(ClientRowTest, ColumnsByNameTheLaterOfTwoWins) {
  // Two columns are named oid. The getter gives 2, the value of the second, so a name maps to its
  // later position.
  const vantar::row::Row row = binary_row({
      {"oid", types::kOid, be(1, 4)},
      {"relname", types::kName, std::string("t")},
      {"oid", types::kOid, be(2, 4)},
      {"reloptions", types::kTextArray, std::nullopt},
  });
  const ColumnReader reader(row.columns());
  const ClientRow source(reader, row);
  EXPECT_EQ(source.oid("oid"), 2u);
  EXPECT_EQ(source.text("relname"), "t");
  // A NULL text array read through opt_text_list is an engaged result holding nullopt, not an
  // error.
  EXPECT_EQ(*source.opt_text_list("reloptions"), std::nullopt);

  // An absent name is a returned error, not a panic, unlike the wrong-type values in the next
  // test.
  auto missing = source.oid("relnamespace");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "Missing column named \"relnamespace\" in result set");
}

TEST(ClientRowTest, ValuesTheModelCannotTakeEndTheCall) {
  const vantar::row::Row row = binary_row({
      {"relkind", types::kChar, std::nullopt},
      {"relpages", types::kInt8, be(3, 8)},
      {"indkey", types::kInt2Vector, vantar_tests::array_bytes(types::kInt2, {be(1, 2), std::nullopt})},
      {"objsubid", types::kInt4, be(0, 4)},
  });
  const ColumnReader reader(row.columns());
  const ClientRow source(reader, row);
  // The message names the column by its position, 0, once for retrieving and once for
  // deserializing.
  EXPECT_EQ(panic_text([&] { (void)source.ch("relkind"); }),
            "error retrieving column 0: error deserializing column 0: a Postgres value was `NULL`");
  // relpages arrives as int8, so the 32-bit getter refuses it instead of narrowing the 3.
  EXPECT_EQ(panic_text([&] { (void)source.i32("relpages"); }),
            "error retrieving column 1: error deserializing column 1: cannot read a value of the Postgres type "
            "`int8` as a 32-bit integer");
  // The indkey column itself is not NULL, but its second element is, and that is enough to end the
  // call.
  EXPECT_EQ(panic_text([&] { (void)source.i16_list("indkey"); }),
            "error retrieving column 2: error deserializing column 2: a Postgres value was `NULL`");
  // An optional getter takes NULL, not another type.
  EXPECT_EQ(panic_text([&] { EXPECT_EQ(*source.opt_ch("relkind"), std::nullopt); }), "");
  // opt_oid accepts NULL but still rejects an int4 column; being optional does not widen the types
  // a getter takes.
  EXPECT_EQ(panic_text([&] { (void)source.opt_oid("objsubid"); }),
            "error retrieving column 3: error deserializing column 3: cannot read a value of the Postgres type "
            "`int4` as an OID");
}

TEST(ClientRowTest, SharedMappingReadsARow) {
  const vantar::row::Row row = binary_row({
      {"description", types::kText, std::nullopt},
      {"objsubid", types::kInt4, be(2, 4)},
  });
  const ColumnReader reader(row.columns());
  // read_comment is the shared row mapping. A NULL description comes out as an empty string, and
  // objsubid 2 passes through.
  auto comment = read_comment(ClientRow(reader, row));
  ASSERT_TRUE(comment.has_value());
  EXPECT_EQ(comment->description, "");
  EXPECT_EQ(comment->objsubid, 2);
}

}  // namespace
}  // namespace relgraft::pgt_describer
