/*
 * Checks the display text of every relgraft error variant and how naming_subject rewrites a text
 * conversion error. The first test pairs one value of each variant with its exact message. The
 * second shows a conversion error gaining a subject while other errors pass through unchanged.
 */
#include "relgraft/lib/error.h"

#include <gtest/gtest.h>

namespace {

using relgraft::Error;
namespace errors = relgraft::errors;

TEST(RelgraftErrorTest, EveryVariantHasItsText) {
  using orvikx::pure::page::Lsn;
  struct Case {
    Error error;
    std::string text;
  };
  // Several inner errors come from a real failing parse, so their text carries the parser's own
  // message. The stream prefix prints in decimal, so 0x7A shows as 122. The TextConversion case
  // shows its second field placed right after the word "text".
  Case cases[] = {
      {errors::Client{vantar::Error::db({"ERROR", "42P01", "relation \"x\" does not exist", {}, {}})},
       "db error: ERROR: relation \"x\" does not exist"},
      {errors::Connect{vantar::Error(vantar::error::Kind::Closed)},
       "Failed to connect to the server connection closed"},
      {errors::LsnParse{Lsn::from_str("0/").error()},
       "LSN parsing error Cannot parse byte offset: cannot parse integer from empty string"},
      {errors::FileSizeParse{relgraft::IoError::other("invalid digit found in string")},
       "Error parsing file size from header invalid digit found in string"},
      {errors::Unpack{relgraft::IoError::from_errno(2)},
       "Error unpacking stream No such file or directory (os error 2)"},
      {errors::Io{relgraft::IoError::from_errno(13)}, "Permission denied (os error 13)"},
      {errors::IntParse{orvikx::pure::parse_int::from_str_radix<std::uint32_t>("x", 10).error()},
       "Error on parsing integer invalid digit found in string"},
      {errors::Spi{orvik_spi::error::Error(-4, "connect (SPI_connect_ext) error, SPI_ERROR_UNCONNECTED", {})},
       "code: -4, description: connect (SPI_connect_ext) error, SPI_ERROR_UNCONNECTED"},
      {errors::MissingDatabaseOid{}, "Missing database oid value"},
      {errors::MissingDefaultTablespaceOid{}, "Missing default tablespace oid value"},
      {errors::NoFreeMemory{}, "No enough free space in memory"},
      {errors::MissingValue{"start_lsn"}, "Missing mandatory value \"start_lsn\" in response"},
      {errors::MissingColumn{"oid"}, "Missing column named \"oid\" in result set"},
      {errors::InvalidDataStream{}, "Invalid data stream"},
      {errors::UnknownStreamPrefix{0x7A}, "Unknown stream prefix \"122\""},
      {errors::InvalidArchiveName{}, "Invalid archive name decoding"},
      {errors::InvalidSpcLocation{}, "Invalid spc location name decoding"},
      {errors::Custom{"50% done"}, "50% done"},
      {errors::InvalidServerVersion{}, "Server reported invalid version"},
      {errors::TextConversion{{orvikx::pure::encoding::ConversionError::Kind::Invalid, "SQL_ASCII", "UTF8", "0xe9"},
                              " on the source"},
       "text on the source cannot be converted: invalid byte sequence for encoding \"UTF8\": 0xe9"},
  };
  // There must be one case per variant, so adding a variant to Error::Variant fails this assertion
  // until its text is tested here.
  ASSERT_EQ(std::size(cases), std::variant_size_v<Error::Variant>);
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(RelgraftErrorTest, AConversionErrorNamesWhereItWasMet) {
  using Kind = orvikx::pure::encoding::ConversionError::Kind;
  // The subject comes first, then the conversion text with "of its definition", and the result is
  // a Custom error instead of a TextConversion.
  const Error named = relgraft::naming_subject(
      errors::TextConversion{{Kind::Untranslatable, "UTF8", "LATIN1", "0xd0 0x96"}, ""}, "Table public.t cannot be imported");
  EXPECT_EQ(named.to_string(),
            "Table public.t cannot be imported: text of its definition cannot be converted: character with byte "
            "sequence 0xd0 0x96 in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\"");
  EXPECT_TRUE(named.is<errors::Custom>());
  // Any other error is left as it is.
  EXPECT_EQ(relgraft::naming_subject(errors::MissingDatabaseOid{}, "Table public.t").to_string(),
            "Missing database oid value");
}

}  // namespace
