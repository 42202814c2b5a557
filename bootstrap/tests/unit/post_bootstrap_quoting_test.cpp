/*
 * Checks the quoting helpers on fixed inputs and outputs. A literal gains the E prefix only when
 * its escaped body holds a backslash. An identifier with a line feed switches to the U& form. The
 * boot-script and configuration quoting produce the same single-quoted text for every case shown
 * here.
 */
#include <gtest/gtest.h>

#include "bootstrap/datadir/quoting.h"

namespace orvik_bootstrap::quoting {
namespace {

TEST(Quoting, SqlLiteralsAndIdentifiers) {
  struct Case { const char* in; const char* body; const char* literal; const char* ident; };
  const Case cases[] = {
      {"orvik", "orvik", "'orvik'", "\"orvik\""},
      {"it's", "it''s", "'it''s'", "\"it's\""},
      {"a\\b", "a\\\\b", "E'a\\\\b'", "\"a\\b\""},
      {"say \"hi\"", "say \"hi\"", "'say \"hi\"'", "\"say \"\"hi\"\"\""},
      {"", "", "''", "\"\""},
  };
  // The line feed case: a ";" and empty line must not reach the server raw.
  EXPECT_EQ(sql_escape_body("x';\n\nDROP"), "x'';\\012\\012DROP");
  // The line feed becomes the octal escape \012, which needs an E literal.
  EXPECT_EQ(sql_literal("a\nb"), "E'a\\012b'");
  // In the U& form the line feed is written \000A, and the backslash doubles because it is that
  // form's escape sign.
  EXPECT_EQ(sql_identifier("a\n\"b\\"), "U&\"a\\000A\"\"b\\\\\"");
  for (const auto& c : cases) {
    EXPECT_EQ(sql_escape_body(c.in), c.body) << c.in;
    EXPECT_EQ(sql_literal(c.in), c.literal) << c.in;
    EXPECT_EQ(sql_identifier(c.in), c.ident) << c.in;
  }
  EXPECT_EQ(acl_role_name("we \"x\""), "\"we \"\"x\"\"\"");
}

TEST(Quoting, BootstrapScriptAndConfigurationValues) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"orvik", "'orvik'"},
      {"O'Brien", "'O''Brien'"},
      {"back\\slash", "'back\\\\slash'"},
      {"two\nlines\r", "'two\\012lines\\015'"},
      {"tab\there", "'tab\\011here'"},
      {"", "''"},
  };
  // Neither helper adds an E prefix: backslashes double and control characters become octal
  // escapes.
  for (const auto& c : cases) {
    EXPECT_EQ(bki_literal(c.in), c.out) << c.in;
    EXPECT_EQ(conf_value(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace orvik_bootstrap::quoting
