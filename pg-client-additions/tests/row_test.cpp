// The typed getters over binary values: each reads only its own server
// types, NULL is absent or a failure, arrays must be one-dimensional.
#include <gtest/gtest.h>

#include "binary_rows.h"
#include "pg-client-additions/vantar/type_oids.h"

namespace vantar_tests {
namespace {

namespace types = vantar::types;

// Turns a result into its error text, or "no failure", so a failed EXPECT_EQ shows the actual
// message either way.
template <class T>
std::string failure(const std::expected<T, vantar::Error>& value) {
  return value ? std::string("no failure") : value.error().to_string();
}

TEST(RowTest, ScalarsOfTheirOwnTypes) {
  // Values are in binary form: be(0xFFFE, 2) reads back as the int16 -2, eight 0xFF bytes as the
  // int64 -1, and an oid of 4000000000, above the int32 range, as an unsigned value.
  const vantar::row::Row row = binary_row({
      {"b", types::kBool, std::string(1, '\1')},
      {"c", types::kChar, std::string("r")},
      {"i2", types::kInt2, be(0xFFFE, 2)},
      {"i4", types::kInt4, be(0x12345678, 4)},
      {"i8", types::kInt8, be(0xFFFFFFFFFFFFFFFFull, 8)},
      {"o", types::kOid, be(4000000000u, 4)},
      {"t", types::kText, std::string("héllo")},
      {"n", types::kName, std::string("pg_class")},
      {"v", types::kVarchar, std::string("")},
      {"bp", types::kBpchar, std::string("x ")},
      {"null", types::kInt4, std::nullopt},
  });
  EXPECT_EQ(row.get_bool(0), true);
  EXPECT_EQ(row.get_char(1), 'r');
  EXPECT_EQ(row.get_i16(2), -2);
  EXPECT_EQ(row.get_i32(3), 0x12345678);
  EXPECT_EQ(row.get_i64(4), -1);
  EXPECT_EQ(row.get_oid(5), 4000000000u);
  EXPECT_EQ(row.get_text(6), "héllo");
  EXPECT_EQ(row.get_text(7), "pg_class");
  EXPECT_EQ(row.get_text(8), "");
  EXPECT_EQ(row.get_text(9), "x ");
  // An opt getter on a NULL gives an empty optional inside a success, while the plain getter fails
  // with the NULL message.
  EXPECT_EQ(*row.get_opt_i32(10), std::optional<std::int32_t>());
  EXPECT_EQ(*row.get_opt_i32(3), std::optional<std::int32_t>(0x12345678));
  EXPECT_EQ(failure(row.get_i32(10)), "error deserializing column 10: a Postgres value was `NULL`");
}

// Column 1 shows that the type is checked before NULL: get_opt_i32 on a NULL text value fails on
// the type instead of giving an empty optional.
TEST(RowTest, OtherServerTypesAreRefusedBeforeNull) {
  const vantar::row::Row row = binary_row({
      {"i4", types::kInt4, be(1, 4)},
      {"null_text", types::kText, std::nullopt},
      {"other", 1700, std::string("x")},
  });
  EXPECT_EQ(failure(row.get_i16(0)),
            "error deserializing column 0: cannot read a value of the Postgres type `int4` as a 16-bit integer");
  EXPECT_EQ(failure(row.get_oid(0)),
            "error deserializing column 0: cannot read a value of the Postgres type `int4` as an OID");
  EXPECT_EQ(failure(row.get_opt_i32(1)),
            "error deserializing column 1: cannot read a value of the Postgres type `text` as a 32-bit integer");
  // A type without a name of its own, here 1700, is shown in the message by its number.
  EXPECT_EQ(failure(row.get_opt_text(2)),
            "error deserializing column 2: cannot read a value of the Postgres type `oid 1700` as a text");
  // The same NULL column read with a getter of its own type gives an empty optional.
  EXPECT_EQ(*row.get_opt_text(1), std::optional<std::string_view>());
}

TEST(RowTest, Arrays) {
  const auto i2 = [](int v) { return std::optional<std::string>(be(static_cast<std::uint16_t>(v), 2)); };
  const auto text = [](const char* v) { return std::optional<std::string>(v); };
  // A two-dimensional int4 array built by hand: 2 dimensions, a flags word of 0, the element type,
  // a length of 1 and lower bound of 1 for each dimension, then one element of 4 bytes holding 7.
  std::string two_dims = be(2, 4) + be(0, 4) + be(types::kInt4, 4) + be(1, 4) + be(1, 4) + be(1, 4) + be(1, 4) +
                         be(4, 4) + be(7, 4);
  const vantar::row::Row row = binary_row({
      {"indkey", types::kInt2Vector, array_bytes(types::kInt2, {i2(1), i2(-3)})},
      {"i2s", types::kInt2Array, array_bytes(types::kInt2, {i2(5)})},
      {"i4s", types::kInt4Array, array_bytes(types::kInt4, {be(9, 4)})},
      {"texts", types::kTextArray, array_bytes(types::kText, {text("a=b"), text("")})},
      {"names", types::kNameArray, array_bytes(types::kName, {text("x")})},
      {"empty", types::kTextArray, be(0, 4) + be(0, 4) + be(types::kText, 4)},
      {"holes", types::kTextArray, array_bytes(types::kText, {text("a"), std::nullopt})},
      {"square", types::kInt4Array, two_dims},
      {"none", types::kInt2Array, std::nullopt},
  });
  // An int2vector column is read as a list of 16-bit integers, though get_i32_array refuses it
  // below.
  EXPECT_EQ(row.get_i16_array(0), (std::vector<std::int16_t>{1, -3}));
  EXPECT_EQ(row.get_i16_array(1), (std::vector<std::int16_t>{5}));
  EXPECT_EQ(row.get_i32_array(2), (std::vector<std::int32_t>{9}));
  EXPECT_EQ(row.get_text_array(3), (std::vector<std::string>{"a=b", ""}));
  EXPECT_EQ(row.get_text_array(4), (std::vector<std::string>{"x"}));
  EXPECT_EQ(row.get_text_array(5), (std::vector<std::string>{}));
  EXPECT_EQ(*row.get_opt_i16_array(8), std::optional<std::vector<std::int16_t>>());

  // A single NULL element makes the whole array fail with the NULL message.
  EXPECT_EQ(failure(row.get_text_array(6)), "error deserializing column 6: a Postgres value was `NULL`");
  EXPECT_EQ(failure(row.get_i32_array(7)), "error deserializing column 7: an array of 2 dimensions");
  // A NULL column fails the plain array getter, while its opt form above gives an empty optional.
  EXPECT_EQ(failure(row.get_i16_array(8)), "error deserializing column 8: a Postgres value was `NULL`");
  EXPECT_EQ(failure(row.get_i32_array(0)),
            "error deserializing column 0: cannot read a value of the Postgres type `int2vector` as a list of 32-bit "
            "integers");
}

TEST(RowTest, MalformedValues) {
  // An int4 of only 2 bytes, an int2 array cut to its first 22 bytes, and text whose byte 0xE9 at
  // index 3 has no continuation bytes after it.
  const vantar::row::Row row = binary_row({
      {"short", types::kInt4, be(1, 2)},
      {"cut", types::kInt2Array, array_bytes(types::kInt2, {be(1, 2)}).substr(0, 22)},
      {"latin1", types::kText, std::string("caf\xE9")},
  });
  EXPECT_EQ(failure(row.get_i32(0)), "error deserializing column 0: invalid binary value of 2 bytes");
  EXPECT_EQ(failure(row.get_i16_array(1)), "error deserializing column 1: invalid binary array");
  EXPECT_EQ(failure(row.get_text(2)), "error deserializing column 2: incomplete utf-8 byte sequence from index 3");
}

}  // namespace
}  // namespace vantar_tests
