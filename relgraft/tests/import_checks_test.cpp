/*
 * Table tests for three import checks: the remote version gate, the text built from relation OIDs
 * grouped by tablespace, and splitting at the first or last separator.
 */
#include <gtest/gtest.h>

#include "relgraft/lib/import/split.h"
#include "relgraft/lib/import/verify/rel_oids.h"
#include "relgraft/lib/import/verify/version_gate.h"

namespace {

using relgraft::Error;
namespace errors = relgraft::errors;

// Reduces a result to "ok" or the error's text so every case compares a single string.
std::string error_text(const std::expected<void, Error>& r) { return r ? "ok" : r.error().to_string(); }

TEST(VersionGate, AcceptsOrvikFromOnePointFive) {
  struct Case {
    std::optional<std::string> answer;
    std::string outcome;
  };
  const std::string too_old = "You must use at least 1.5.0 version ORVIK-server but used: ";
  const std::string not_orvik = "Remote server must be ORVIK-server.";
  // The prefix must match exactly, case included. Surrounding whitespace, non-ASCII spaces
  // included, is trimmed. Letters inside a part are dropped ("1.4beta.7" reads as 1.4.7), and a
  // version with no digits in its first part or one that overflows is reported as 0.0.0.
  const Case cases[] = {
      {"ORVIK 1.5", "ok"},
      {"ORVIK 1.5.2 on x86_64-pc-linux-gnu", "ok"},
      {"ORVIK 1.4.999", too_old + "1.4.999"},
      {"ORVIK 2", "ok"},
      {"ORVIK 1.5.0beta", "ok"},
      {"ORVIK 1.4beta.7", too_old + "1.4.7"},
      {"ORVIK x.9", too_old + "0.0.0"},
      {"ORVIK  \t 1.5.1 \n", "ok"},
      {"ORVIK \u00A01.5.0\u3000", "ok"},
      {"ORVIK 0.999.999", too_old + "0.999.999"},
      {"ORVIK 1.2000.3", "ok"},
      {"ORVIK 99999999999999999999", too_old + "0.0.0"},
      {"ORVIK 9223372036854", "ok"},
      {"PostgreSQL 15.10 on x86_64-pc-linux-gnu", not_orvik},
      {"orvik 1.5.2", not_orvik},
      {"ORVIK", not_orvik},
      {"ORV", not_orvik},
      {"", not_orvik},
      {std::nullopt, not_orvik},
  };
  for (const Case& c : cases) {
    // std::nullopt models no answer at all, which is kept apart from an empty answer.
    std::optional<std::string_view> answer;
    if (c.answer) answer = *c.answer;
    EXPECT_EQ(error_text(relgraft::check_remote_version(answer)), c.outcome) << c.answer.value_or("(null)");
  }
}

TEST(RelOidsText, GroupsByTablespaceWithTheDefaultResolved) {
  // Tablespace 0 stands for the default and is written as 1663. Only the first group carries the
  // database OID, giving "16384/1663/16385:16388:16390", then "\16400/16401".
  relgraft::RelOidsMap map{{0, {16385, 16388, 16390}}, {16400, {16401}}};
  auto text = relgraft::rel_oids_text(map, 16384, 1663);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "16384/1663/16385:16388:16390\\16400/16401");

  auto one = relgraft::rel_oids_text({{0, {7}}}, 5, 99);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, "5/99/7");
}

TEST(RelOidsText, MissingOidsAreErrors) {
  EXPECT_TRUE(relgraft::rel_oids_text({{0, {7}}}, std::nullopt, 1663).error().is<errors::MissingDatabaseOid>());
  // A missing database OID is always an error; a missing default tablespace OID is an error only
  // when a group uses it.
  EXPECT_TRUE(relgraft::rel_oids_text({{0, {7}}}, 5, std::nullopt).error().is<errors::MissingDefaultTablespaceOid>());
  // Without a group in the default tablespace its OID is not needed for the text.
  EXPECT_EQ(relgraft::rel_oids_text({{16400, {7}}}, 5, std::nullopt).value(), "5/16400/7");
}

TEST(Split, FirstAndLastOccurrence) {
  EXPECT_EQ(relgraft::split("a/b/c", '/')->first, "a");
  EXPECT_EQ(relgraft::split("a/b/c", '/')->second, "b/c");
  EXPECT_EQ(relgraft::split_r("base/16384/16385", '/')->first, "base/16384");
  EXPECT_EQ(relgraft::split_r("base/16384/16385", '/')->second, "16385");
  // With no separator there is nothing to split, so there is no value.
  EXPECT_FALSE(relgraft::split_r("16385", '/').has_value());
}

}  // namespace
