/*
 * Tests the strict parsers for relation file names: a 32-bit number, an optional fork suffix, and
 * an optional segment suffix.
 */
#include "relgraft/lib/import/file_name.h"

#include <gtest/gtest.h>

namespace relgraft {
namespace {

// Canonical means no sign, no spaces and no leading zero except in "0"; anything past 4294967295
// fails rather than wrapping.
TEST(ParseStrictU32, OnlyCanonicalDigitsWithin32Bits) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0", 0u},          {"16385", 16385u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"", std::nullopt}, {"+1", std::nullopt}, {"-1", std::nullopt},      {"01", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt},    {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_strict_u32(c.text), c.expected) << c.text;
}

// digits is the length of the number's text, e.g. 5 for "16385_fsm". Only _vm, _fsm and _init are
// forks, and a segment suffix is rejected here.
TEST(CheckFileNameWithFork, NumberAloneOrWithOneOfTheThreeForks) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::uint32_t, std::size_t>> expected;
  };
  const Case cases[] = {
      {"16385", {{16385, 5}}},    {"16385_vm", {{16385, 5}}}, {"16385_fsm", {{16385, 5}}},
      {"7_init", {{7, 1}}},       {"16385_xx", std::nullopt}, {"16385_vm_x", std::nullopt},
      {"16385_", std::nullopt},   {"_vm", std::nullopt},      {"016385_vm", std::nullopt},
      {"1638a_vm", std::nullopt}, {"16385.1", std::nullopt},  {"PG_VERSION", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = check_file_name_with_fork(c.name);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(std::make_pair(got->number, got->digits), *c.expected) << c.name;
  }
}

// Only the bare number counts as main segment 0; an explicit ".0" parses but does not. A segment
// must itself be a canonical 32-bit number, and only one is allowed.
TEST(ParseRelationFileName, ForkAndSegmentSuffixes) {
  struct Case {
    std::string name;
    bool is_relation_file;
    std::uint32_t number = 0;
    std::size_t digits = 0;
    bool main_segment0 = false;
  };
  const Case cases[] = {
      {"16385", true, 16385, 5, true},
      {"16385.1", true, 16385, 5, false},
      {"16385.0", true, 16385, 5, false},
      {"16385_vm", true, 16385, 5, false},
      {"16385_fsm.2", true, 16385, 5, false},
      {"16385_init", true, 16385, 5, false},
      {"16385.x", false},
      {"16385.", false},
      {"16385.01", false},
      {"16385.1.2", false},
      {"16385.4294967296", false},
      {"16385_xx.1", false},
      {"pg_internal.init", false},
      {"4294967296", false},
  };
  for (const Case& c : cases) {
    const auto got = parse_relation_file_name(c.name);
    ASSERT_EQ(got.has_value(), c.is_relation_file) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->file.number, c.number) << c.name;
    EXPECT_EQ(got->file.digits, c.digits) << c.name;
    EXPECT_EQ(got->main_segment0, c.main_segment0) << c.name;
  }
}

}  // namespace
}  // namespace relgraft
