#include "bootstrap/utf8_lossy.h"

#include <gtest/gtest.h>

namespace {

const std::string R = "\uFFFD";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain /path", "plain /path"},
      {"данные \u20AC \U0001F600", "данные \u20AC \U0001F600"},
      {"a\xff" "b", "a" + R + "b"},
      {"\xd0", R},                                  // cut at the end
      {"\xe2\x82" "A", R + "A"},                    // a cut sequence is one replacement
      {"\xf0\x9f\x98" "A", R + "A"},
      {"\xe0\x80\x80", R + R + R},                  // overlong form
      {"\xed\xa0\x80", R + R + R},                  // surrogate
      {"\xf4\x90\x80\x80", R + R + R + R},          // above U+10FFFF
      {"\xc0\xaf", R + R},
      {"\x80\xbf", R + R},                          // stray continuation bytes
      {"\xe2\x82\xac\xe2\x82", "\u20AC" + R},
  };
  for (const Case& c : cases) EXPECT_EQ(orvik_bootstrap::utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
