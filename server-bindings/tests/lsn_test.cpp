/*
 * Tests Lsn::from_str, which reads two hexadecimal numbers split by one '/'. The first number
 * becomes the high 32 bits of a 64-bit value and the second the low 32 bits. The cases check the
 * resulting value through both as_u64 and the conversion to uint64, or the exact error text.
 */
#include "server-bindings/pure/page.h"

#include <gtest/gtest.h>

namespace {

using orvikx::pure::page::Lsn;

struct LsnCase {
  std::string text;
  std::optional<std::uint64_t> value;  // none: an error with the text below
  std::string error;
};

// Failure reports show the text rather than the case's bytes.
void PrintTo(const LsnCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class LsnParse : public ::testing::TestWithParam<LsnCase> {};

TEST_P(LsnParse, ReadsTwoHexadecimalHalves) {
  const LsnCase& c = GetParam();
  auto lsn = Lsn::from_str(c.text);
  if (c.value) {
    ASSERT_TRUE(lsn) << lsn.error().to_string();
    EXPECT_EQ(lsn->as_u64(), *c.value);
    EXPECT_EQ(static_cast<std::uint64_t>(*lsn), *c.value);
  } else {
    ASSERT_FALSE(lsn);
    EXPECT_EQ(lsn.error().to_string(), c.error);
  }
}

// The segment count is checked before either number is parsed. "" and "16B374D848" have one
// segment, so they report not enough. "//" has three empty segments, so it reports too many rather
// than an empty number.
const std::string kNotEnough = "Not enough LSN segments: must be exactly two numbers separated by '/'";
const std::string kTooMany = "Too many LSN segments: must be exactly two numbers separated by '/'";

// Worked case: "16/B374D848" gives (0x16 << 32) | 0xB374D848 = 0x16B374D848. A leading '+' is
// accepted before digits, but a bare "+", "-1" and spaces are rejected. "100000000" has nine hex
// digits and does not fit in 32 bits. "1ffffffffz" is reported as too large rather than as a bad
// digit, because the overflow comes before the 'z'.
INSTANTIATE_TEST_SUITE_P(
    Texts, LsnParse,
    ::testing::Values(LsnCase{"16/B374D848", 0x16B374D848ull, ""}, LsnCase{"ff/ffffffff", 0xFFFFFFFFFFull, ""},
                      LsnCase{"+1/+2", 0x100000002ull, ""}, LsnCase{"0/0", 0ull, ""},
                      LsnCase{"", std::nullopt, kNotEnough}, LsnCase{"16B374D848", std::nullopt, kNotEnough},
                      LsnCase{"1/2/3", std::nullopt, kTooMany}, LsnCase{"//", std::nullopt, kTooMany},
                      LsnCase{"0/", std::nullopt, "Cannot parse byte offset: cannot parse integer from empty string"},
                      LsnCase{"/1", std::nullopt, "Cannot parse file id: cannot parse integer from empty string"},
                      LsnCase{"1/ 2", std::nullopt, "Cannot parse byte offset: invalid digit found in string"},
                      LsnCase{" 1/2", std::nullopt, "Cannot parse file id: invalid digit found in string"},
                      LsnCase{"g/0", std::nullopt, "Cannot parse file id: invalid digit found in string"},
                      LsnCase{"+/0", std::nullopt, "Cannot parse file id: invalid digit found in string"},
                      LsnCase{"-1/0", std::nullopt, "Cannot parse file id: invalid digit found in string"},
                      LsnCase{"100000000/0", std::nullopt,
                              "Cannot parse file id: number too large to fit in target type"},
                      LsnCase{"0/1ffffffffz", std::nullopt,
                              "Cannot parse byte offset: number too large to fit in target type"}));

}  // namespace
