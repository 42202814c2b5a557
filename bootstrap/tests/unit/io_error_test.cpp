/*
 * Checks the display texts of the bootstrap's error types and of the unsigned integer parser. An
 * OS error shows the system message followed by its number in parentheses, while a free-text error
 * shows only its text. The parser reports empty input, bad digits and overflow with fixed
 * messages, and a walk-dir error puts the path it failed on before the I/O error.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "bootstrap/error.h"
#include "bootstrap/params/parse_int.h"

namespace orvik_bootstrap {
namespace {

TEST(IoError, OsErrorShowsStrerrorAndNumber) {
  EXPECT_EQ(error::IoError::from_errno(ENOENT).display(), "No such file or directory (os error 2)");
  EXPECT_EQ(error::IoError::from_errno(EPIPE).display(), "Broken pipe (os error 32)");
  EXPECT_EQ(error::IoError::other("stream did not contain valid UTF-8").display(),
            "stream did not contain valid UTF-8");
}

TEST(ParseUnsigned, StandardTexts) {
  // A case sets either a value, and then the parse must succeed with it, or a text, which the
  // failed parse's error must display.
  struct Case { const char* in; std::optional<unsigned> value; const char* text; };
  // These are the edges of uint32_t: 4294967295 is the largest value and parses, and one more
  // overflows. A leading plus is accepted, but a minus, a space or a lone sign counts as an
  // invalid digit.
  const Case cases[] = {
      {"16", 16u, nullptr},
      {"+7", 7u, nullptr},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"1a", std::nullopt, "invalid digit found in string"},
      {" 1", std::nullopt, "invalid digit found in string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"4294967296", std::nullopt, "number too large to fit in target type"},
      {"4294967295", 4294967295u, nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_unsigned<std::uint32_t>(c.in);
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, *c.value) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_STREQ(error::display(r.error()), c.text) << c.in;
    }
  }
}

TEST(BootstrapError, WalkDirErrorNamesThePath) {
  BootstrapError e = error::WalkDirError{std::filesystem::path("/x/y"), error::IoError::from_errno(EACCES)};
  EXPECT_EQ(e.display(), "IO error for operation on /x/y: Permission denied (os error 13)");
  BootstrapError l = error::LogError{};
  EXPECT_EQ(l.display(), "attempted to set a logger after the logging system was already initialized");
}

}  // namespace
}  // namespace orvik_bootstrap
