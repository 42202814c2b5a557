/*
 * Exercises the tar header reader against blocks made by the test builder: number fields in octal
 * and base-256 form, the path built from name and prefix, which type flags count as regular files,
 * both checksum conventions, and the error kinds for damaged fields. Each test builds a header
 * with tar_header, sometimes alters bytes afterwards, and passes the block's data pointer to
 * parse_tar_header. A byte changed after with_checksum ran makes the checksum fail unless the
 * checksum is computed again.
 */
#include "relgraft/lib/import/receive/tar_header.h"

#include <gtest/gtest.h>

#include "relgraft/lib/import/tests/tar_builder.h"

namespace relgraft {
namespace {

using test::tar_header;
using test::TarEntry;

// The table fixes which 12-byte fields give a number. Octal digits may have leading blanks and may
// end at a blank or NUL, with only NULs after that end. No value comes from a field of only NULs
// or only blanks, a non-octal digit such as 8 or x, a blank between digits, a sign, or junk after
// the end. The last four fields start with a byte whose top bit is set, which selects the base-256
// form; two of them give numbers and two give none.
TEST(ParseTarNumber, OctalWithFillersOrBase256) {
  struct Case {
    std::string field;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {std::string("00000001234 ", 12), 01234},
      {std::string("00000001234\0", 12), 01234},
      {std::string("   1234 \0\0\0\0", 12), 01234},
      {std::string("777777777777", 12), 0777777777777},
      {std::string("0\0\0\0\0\0\0\0\0\0\0\0", 12), 0},
      {std::string(12, '\0'), std::nullopt},
      {std::string(12, ' '), std::nullopt},
      {std::string("000000012x4 ", 12), std::nullopt},
      {std::string("00000001238 ", 12), std::nullopt},
      {std::string("0000001 234 ", 12), std::nullopt},
      {std::string("1234 \0\0\0\0\0\0x", 12), std::nullopt},
      {std::string("+0000001234 ", 12), std::nullopt},
      {std::string("-0000001234 ", 12), std::nullopt},
      {std::string("\x80\0\0\0\0\0\0\0\0\0\x01\x00", 12), 256},
      {std::string("\x80\0\0\0\x01\0\0\0\0\0\0\x01", 12), (std::uint64_t{1} << 56) + 1},
      {std::string("\x80\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0", 12), std::nullopt},
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_tar_number(c.field), c.expected) << c.field;
}

TEST(ParseTarHeader, ReadsNamePrefixTypeSizeModeAndTime) {
  // The name and prefix are joined with a slash into the path. The mode is written as 0100640 but
  // read back as 0640, so the reader drops the bits above the permission bits.
  TarEntry e{"16385", std::string(700, 'x')};
  e.prefix = "base/16384";
  e.mode = 0100640;
  e.mtime = 1234567890;
  const std::string block = tar_header(e);
  auto h = parse_tar_header(block.data());
  ASSERT_TRUE(h.has_value()) << h.error().to_string();
  EXPECT_EQ(h->path, "base/16384/16385");
  EXPECT_TRUE(h->is_regular());
  EXPECT_EQ(h->size, 700u);
  EXPECT_EQ(h->mode, 0640u);
  EXPECT_EQ(h->mtime, 1234567890);

  e.gnu_magic = true;  // GNU headers have no prefix
  e.name = "base/16384/16385";
  EXPECT_EQ(parse_tar_header(tar_header(e).data())->path, "base/16384/16385");
}

TEST(ParseTarHeader, TypesThatAreRegularFiles) {
  for (char type : {'0', '\0'}) {
    TarEntry e{"f", ""};
    e.type = type;
    EXPECT_TRUE(parse_tar_header(tar_header(e).data())->is_regular());
  }
  for (char type : {'1', '2', '5', 'x', 'g', 'L', '7'}) {
    TarEntry e{"f", ""};
    e.type = type;
    EXPECT_FALSE(parse_tar_header(tar_header(e).data())->is_regular()) << type;
  }
}

TEST(ParseTarHeader, SignedChecksumOfOldWritersIsAccepted) {
  // with_checksum is run again with signed sums. The name's bytes above 0x7F make that sum differ
  // from the unsigned one, so the reader must accept either sum.
  const std::string block = test::with_checksum(tar_header({"base/16384/\xe9t\xe9", "x"}), true);
  auto h = parse_tar_header(block.data());
  ASSERT_TRUE(h.has_value()) << h.error().to_string();
  EXPECT_EQ(h->path, "base/16384/\xe9t\xe9");
}

TEST(ParseTarHeader, BadChecksumModeOrTimeIsIoBadSizeIsFileSizeParse) {
  std::string block = tar_header({"base/1/2", "data"});
  block[0] = 'B';
  auto bad_sum = parse_tar_header(block.data());
  ASSERT_FALSE(bad_sum.has_value());
  EXPECT_TRUE(bad_sum.error().is<errors::Io>());
  EXPECT_EQ(bad_sum.error().to_string(), "invalid tar header: checksum mismatch");

  TarEntry bad_size{"base/1/2", "data"};
  bad_size.size_field = std::string("0000000012x ", 12);
  auto size = parse_tar_header(tar_header(bad_size).data());
  ASSERT_FALSE(size.has_value());
  EXPECT_TRUE(size.error().is<errors::FileSizeParse>());
  EXPECT_EQ(size.error().to_string(),
            "Error parsing file size from header the size field of tar entry \"base/1/2\" is not a number");

  for (std::size_t field : {100, 136}) {  // mode, time
    std::string block = tar_header({"base/1/2", "data"});
    block.replace(field, 8, "0000x00 ");
    // The checksum is recomputed after the edit, so the failure comes from the mode or time field
    // itself and not from a checksum mismatch.
    auto bad = parse_tar_header(test::with_checksum(block).data());
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is<errors::Io>()) << bad.error().to_string();
  }
}

TEST(IsZeroBlock, OnlyAllZeroBytes) {
  std::string block(512, '\0');
  EXPECT_TRUE(is_zero_block(block.data()));
  block[511] = 1;
  EXPECT_FALSE(is_zero_block(block.data()));
}

}  // namespace
}  // namespace relgraft
