/*
 * Tests format_for_c and format_args. A template is filled from its arguments into a growing
 * buffer, percent signs and backslashes are doubled, and a NUL terminator is appended.
 * Parameterised suites check the prepared text and the capacity the buffer ends with. Other tests
 * cover template syntax, nested templates, and what happens when a display fails or memory runs
 * out: format_for_c gives no value and the process does not abort.
 */
#include "server-bindings/pure/format.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

namespace {

using orvikx::pure::format::format_args;
using orvikx::pure::format::format_for_c;
using orvikx::pure::format::TextSink;

struct Escaping {
  std::string input;
  std::string expected;  // the prepared text, terminator excluded
};

// Failure reports show the input, escaped, rather than the case's bytes.
void PrintTo(const Escaping& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class FormatForC : public ::testing::TestWithParam<Escaping> {};

TEST_P(FormatForC, PreparesTheTextForTheServer) {
  // The "{}" template passes the input through as one argument, so only the escaping touches its
  // bytes.
  auto out = format_for_c(format_args("{}", GetParam().input));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->text(), GetParam().expected);
  // len counts the terminator, so an empty input still gives a length of 1.
  EXPECT_EQ(out->len(), GetParam().expected.size() + 1);
  EXPECT_EQ(out->as_ptr()[out->len() - 1], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FormatForC,
    ::testing::Values(Escaping{"plain text", "plain text"}, Escaping{"100% sure", "100%% sure"},
                      Escaping{"%s and %d", "%%s and %%d"}, Escaping{"a\\b", "a\\\\b"},
                      Escaping{std::string("a\0b", 3), "a\x14" "b"}, Escaping{"é%ü\\", "é%%ü\\\\"},
                      Escaping{"", ""}));

// The template's literal parts are escaped as well as the arguments: "50%" becomes "50%%", the
// argument "x%" becomes "x%%", the single backslash is doubled, and 7 renders as "7".
TEST(FormatForCTest, TemplateLiteralsAreEscapedToo) {
  auto out = format_for_c(format_args("50% of {} \\ {}", "x%", 7));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text(), "50%% of x%% \\\\ 7");
}

// Capacity after building a message: the first block has 100 bytes and grows
// by doubling while the text is pushed, or straight to the size one string needs.
struct Growth {
  std::string name;
  std::string input;
  std::size_t capacity;
};

void PrintTo(const Growth& c, std::ostream* os) { *os << c.name; }

class FormatGrowth : public ::testing::TestWithParam<Growth> {};

TEST_P(FormatGrowth, GrowsAsTheBufferRules) {
  auto out = format_for_c(format_args("{}", GetParam().input));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->capacity(), GetParam().capacity);
}

// The expected capacities follow the amortized rule, where the new capacity is the larger of
// double the old and the size needed. 99 bytes plus the terminator fit in 100. 100 bytes fill the
// block, so the terminator needs 101 and the block doubles to 200. 250 bytes need more than 200,
// so the block goes to 250, and the terminator then doubles it to 500. 100 '%' signs become 200
// bytes, which fill 200 exactly, so the terminator takes the block to 400.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FormatGrowth,
    ::testing::Values(Growth{"fits_with_its_terminator", std::string(99, 'x'), 100},
                      Growth{"exactly_100_grows_for_the_terminator", std::string(100, 'x'), 200},
                      Growth{"one_string_larger_than_double_jumps", std::string(250, 'x'), 500},
                      Growth{"doubled_percent_signs_grow_by_doubling", std::string(100, '%'), 400}),
    [](const auto& info) { return info.param.name; });

TEST(FormatForCTest, PiecewiseWritesDouble) {
  // 150 one-byte pieces: 100 -> 200, and the terminator fits.
  std::string tmpl;
  // "{0}" repeats the first argument 150 times, so the text arrives as 150 separate one-byte
  // writes.
  for (int i = 0; i < 150; ++i) tmpl += "{0}";
  auto out = format_for_c(format_args(tmpl, 'y'));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text(), std::string(150, 'y'));
  // The one-byte writes pass 100 at byte 101 and the block doubles to 200, which leaves room for
  // the terminator at byte 151.
  EXPECT_EQ(out->capacity(), 200u);
}

struct FailingDisplay {};
// This display overload is found for FailingDisplay, and returning false reports failure to the
// formatter.
bool display(TextSink&, const FailingDisplay&) { return false; }

TEST(FormatForCTest, FailingDisplayGivesNothing) {
  // No partial result comes back, even though "before " was written ahead of the failing argument.
  EXPECT_FALSE(format_for_c(format_args("before {} after", FailingDisplay{})).has_value());
}

TEST(FormatArgsTest, TemplateForms) {
  struct Case {
    std::optional<std::string> got;
    std::optional<std::string> want;
  };
  using orvikx::pure::format::to_string;
  // Covered here: automatic and indexed positions, a repeated index, escaped braces, and bool
  // written as "true". The largest unsigned long and a nested format_args also appear. An index
  // past the arguments, an unclosed brace, a lone closing brace and a non-numeric name each give
  // nullopt.
  Case cases[] = {
      {to_string(format_args("{} and {}", 1, "two")), "1 and two"},
      {to_string(format_args("{1} {0} {1}", "a", "b")), "b a b"},
      {to_string(format_args("{{literal}} {}", true)), "{literal} true"},
      {to_string(format_args("{} {}", -42, static_cast<unsigned long>(18446744073709551615ul))),
       "-42 18446744073709551615"},
      {to_string(format_args("outer {}", format_args("inner {}", 5))), "outer inner 5"},
      {to_string(format_args("{2}", 1)), std::nullopt},
      {to_string(format_args("{", 1)), std::nullopt},
      {to_string(format_args("a } b")), std::nullopt},
      {to_string(format_args("{x}", 1)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A display that writes until the sink refuses, 1 MiB at a time.
struct Endless {};
// Endless offers up to 4 GiB and stops at the first chunk the sink refuses, returning false.
bool display(TextSink& sink, const Endless&) {
  static const std::string chunk(1 << 20, 'z');
  for (int i = 0; i < 4096; ++i)
    if (!sink.write_str(chunk)) return false;
  return true;
}

// Run in a child process whose address space is limited.
[[noreturn]] void format_without_memory() {
  // Capping the address space at 512 MiB makes the endless display run allocation out long before
  // it finishes.
  rlimit limit{512ul << 20, 512ul << 20};
  setrlimit(RLIMIT_AS, &limit);
  auto out = format_for_c(format_args("{}", Endless{}));
  // Exit code 0 means format_for_c gave no value. Code 1 means it unexpectedly succeeded.
  std::exit(out.has_value() ? 1 : 0);
}

TEST(FormatForCDeathTest, RunningOutOfMemoryGivesNothingAndDoesNotAbort) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit in the limited address space";
#endif
  // EXPECT_EXIT runs this in a child process, so the memory limit never touches the test process.
  // An abort or crash would not match exit code 0.
  EXPECT_EXIT(format_without_memory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
