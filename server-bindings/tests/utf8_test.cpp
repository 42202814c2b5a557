/*
 * Tests validate and to_string_lossy. validate returns the text, or a Utf8Error holding
 * valid_up_to and error_len. error_len is the length of the bad sequence, or none when the input
 * ends inside a sequence. to_string_lossy replaces each invalid sequence with U+FFFD.
 */
#include "server-bindings/pure/utf8.h"

#include <gtest/gtest.h>

namespace {

using orvikx::pure::utf8::to_string_lossy;
using orvikx::pure::utf8::Utf8Error;
using orvikx::pure::utf8::validate;

struct Invalid {
  std::string bytes;
  Utf8Error error;
  std::string text;
};

// Failure reports show the bytes, escaped, rather than the case's memory.
void PrintTo(const Invalid& c, std::ostream* os) { *os << ::testing::PrintToString(c.bytes); }

class Utf8Invalid : public ::testing::TestWithParam<Invalid> {};

TEST_P(Utf8Invalid, NamesWhereAndHowLong) {
  auto r = validate(GetParam().bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GetParam().error);
  EXPECT_EQ(r.error().to_string(), GetParam().text);
}

// error_len counts the valid prefix of the broken sequence. In "x\xf0\x90\x28" the prefix F0 90 is
// allowed, and '(' is not a continuation byte, so the error starts at 1 with length 2. With F0 90
// 80 the prefix is 3 bytes. A surrogate lead (ED A0), an overlong C0, F4 90 above U+10FFFF, and a
// lone continuation byte each fail at their first byte, with length 1.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Invalid,
    ::testing::Values(Invalid{"\xff", {0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
                      Invalid{"ab\xe2\x82", {2, std::nullopt}, "incomplete utf-8 byte sequence from index 2"},
                      Invalid{"\xe2\x28\xa1", {0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
                      Invalid{"x\xf0\x90\x28", {1, 2}, "invalid utf-8 sequence of 2 bytes from index 1"},
                      Invalid{"\xf0\x90\x80\x28", {0, 3}, "invalid utf-8 sequence of 3 bytes from index 0"},
                      Invalid{"\xed\xa0\x80", {0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
                      Invalid{"\xc0\xaf", {0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
                      Invalid{"\xf4\x90\x80\x80", {0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
                      Invalid{"\x80", {0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"}));

TEST(Utf8Test, ValidTextPassesUnchanged) {
  // The last text is F4 8F BF BF, the highest code point that is accepted.
  for (std::string s : {"", "ascii", "h\xc3\xa9llo", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"}) {
    auto r = validate(s);
    ASSERT_TRUE(r) << s;
    EXPECT_EQ(*r, s);
    EXPECT_EQ(to_string_lossy(s), s);
  }
}

// Each broken sequence yields one U+FFFD however many bytes it spans, and the next valid byte is
// kept. In "\xf0\x90\x28", F0 90 becomes one replacement and '(' survives.
TEST(Utf8Test, LossyReplacesEachInvalidSequenceOnce) {
  EXPECT_EQ(to_string_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(to_string_lossy("a\xe2\x82"), "a\xef\xbf\xbd");
  EXPECT_EQ(to_string_lossy("\xf0\x90\x28"), "\xef\xbf\xbd(");
  EXPECT_EQ(to_string_lossy("\xff\xff"), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8Test, DebugForm) {
  // error_len prints as Some(n), or as None for a sequence cut off by the end of the input.
  EXPECT_EQ((Utf8Error{3, 1}.debug()), "Utf8Error { valid_up_to: 3, error_len: Some(1) }");
  EXPECT_EQ((Utf8Error{0, std::nullopt}.debug()), "Utf8Error { valid_up_to: 0, error_len: None }");
}

}  // namespace
