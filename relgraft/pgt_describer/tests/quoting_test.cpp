/*
 * Tests the identifier and literal quoting helpers, and the helpers built on them for
 * schema-qualified names and reloptions. Every call receives the reserved-word set explicitly, so
 * these expectations depend only on kReserved or on an empty set.
 */
#include "relgraft/pgt_describer/quoting.h"

#include <gtest/gtest.h>

namespace relgraft::pgt_describer {
namespace {

// Every entry is lowercase, so only an exact lowercase match counts as reserved. That is why
// SELECT is quoted for its case while selects stays bare.
const ReservedWords kReserved{"select", "table", "user", "on", "false", "authorization"};

TEST(FmtId, QuotesOnlyWhatIsNotAPlainUnreservedWord) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // A name stays bare only if it starts with a lowercase letter or an underscore, goes on with
  // lowercase letters, digits or underscores, and is not reserved. Double quotes inside a name are
  // doubled within the quotes, and the empty name comes back empty.
  const Case cases[] = {
      {"abc_09", "abc_09"},
      {"_x", "_x"},
      {"Abc", "\"Abc\""},
      {"a b", "\"a b\""},
      {"a-b", "\"a-b\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"9lives", "\"9lives\""},
      {"a$", "\"a$\""},
      {"select", "\"select\""},
      {"user", "\"user\""},
      {"selects", "selects"},
      {"SELECT", "\"SELECT\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_id(c.name, kReserved), c.expected) << c.name;
}

TEST(FmtId, EmptyReservedSetQuotesNoWordForBeingReserved) {
  EXPECT_EQ(fmt_id("select", ReservedWords{}), "select");
  EXPECT_EQ(fmt_id("Select", ReservedWords{}), "\"Select\"");
}

TEST(QuoteStr, DoublesQuotesAndUsesEscapeFormForBackslashes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Single quotes are doubled. Any backslash switches the literal to the E'' form with every
  // backslash doubled. A newline is kept as it is.
  const Case cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it''s'"},
      {"a\\b", "E'a\\\\b'"},
      // Read with standard_conforming_strings off, the plain form of this
      // text would end the literal early and run the rest as a statement.
      {"x\\'; DROP TABLE t; --", "E'x\\\\''; DROP TABLE t; --'"},
      {"line\nbreak", "'line\nbreak'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_str(c.text), c.expected) << c.text;
}

TEST(FmtQualifiedDumpable, QualifiesOnlyWithAKnownSchema) {
  // Only a present schema is prefixed, and each part is quoted on its own terms. For example, the
  // reserved table becomes "table".
  EXPECT_EQ(fmt_qualified_dumpable(std::optional<std::string>("public"), "t", kReserved),
            "public.t");
  EXPECT_EQ(fmt_qualified_dumpable(std::optional<std::string>("My Schema"), "table", kReserved),
            "\"My Schema\".\"table\"");
  EXPECT_EQ(fmt_qualified_dumpable(std::optional<std::string>(), "T", kReserved), "\"T\"");

  DumpableObject object;
  object.name = "t";
  EXPECT_EQ(fmt_qualified_dumpable(object, kReserved), "t");
  object.namespace_name = std::make_shared<const std::string>("s");
  EXPECT_EQ(fmt_qualified_dumpable(object, kReserved), "s.t");
}

TEST(AppendReloptions, WritesPlainWordsBareAndEverythingElseAsLiterals) {
  struct Case {
    std::string prefix;
    std::vector<std::string> options;
    std::string expected;
  };
  // Each option is split at its first equals sign. The key goes through fmt_id with the prefix in
  // front. The value is written bare only if it is a plain, unreserved lowercase word, otherwise
  // as a quoted literal, which is why false and on are quoted. An option with no equals sign is
  // written as its key alone, and entries are joined by a comma and a space.
  const Case cases[] = {
      {"", {"fillfactor=70"}, "fillfactor='70'"},
      {"", {"autovacuum_enabled=off", "fillfactor=50"}, "autovacuum_enabled=off, fillfactor='50'"},
      {"toast.", {"autovacuum_enabled=false"}, "toast.autovacuum_enabled='false'"},
      {"", {"x=Upper"}, "x='Upper'"},
      {"", {"x=1.5"}, "x='1.5'"},
      {"", {"x=a b"}, "x='a b'"},
      {"", {"x=a=b"}, "x='a=b'"},
      {"", {"x="}, "x=''"},
      {"", {"Weird=on"}, "\"Weird\"='on'"},
      {"", {"flag"}, "flag"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    // The leading < proves that append_reloptions appends to the string rather than replacing it.
    std::string out = "<";
    append_reloptions(out, c.prefix, c.options, kReserved);
    EXPECT_EQ(out, "<" + c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace relgraft::pgt_describer
