/*
 * Tests compare_database_settings, which passes when two databases' settings agree. On a mismatch
 * it fails with kHeader followed by one line per difference, naming the remote and local values
 * and the consequence. Tests also cover listed_tables_subject, which builds the subject that opens
 * that header, and read_database_settings, which fills the settings from a catalog row.
 */
#include "relgraft/lib/import/verify/database_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "relgraft/pgt_describer/tests/test_rows.h"

namespace relgraft {
namespace {

// The subject "Table public.t" given to outcome, followed by a fixed sentence.
const std::string kHeader =
    "Table public.t cannot be imported: the two databases store or order values differently, so the received files "
    "would not read correctly here.";

// Fields in order: encoding, collate, ctype, provider ('c' shows as libc), ICU locale, collation
// version, data checksums.
DatabaseSettings utf8() {
  return DatabaseSettings{"UTF8", "C.UTF-8", "C.UTF-8", 'c', std::nullopt, "2.36", false};
}

// "ok" on success, else the full error text, so a case can compare both outcomes as one string.
std::string outcome(const DatabaseSettings& local, const DatabaseSettings& remote) {
  auto r = compare_database_settings("Table public.t", local, remote);
  return r ? "ok" : r.error().to_string();
}

// A plain function pointer, so only lambdas without captures can be passed.
DatabaseSettings with(void (*change)(DatabaseSettings&)) {
  DatabaseSettings s = utf8();
  change(s);
  return s;
}

// Checksums may be on remotely and off locally, but not the reverse. Several differences appear as
// separate lines in the order of the ICU case.
TEST(DatabaseSettings, EveryDifferenceIsNamedWithBothValues) {
  struct Case {
    const char* what;
    DatabaseSettings local, remote;
    std::string outcome;
  };
  const Case cases[] = {
      {"the same", utf8(), utf8(), "ok"},
      {"checksums on the remote side only", utf8(), with([](auto& s) { s.data_checksums = true; }), "ok"},
      {"checksums on both sides", with([](auto& s) { s.data_checksums = true; }),
       with([](auto& s) { s.data_checksums = true; }), "ok"},
      {"checksums on the local side only", with([](auto& s) { s.data_checksums = true; }), utf8(),
       kHeader + "\nData checksums: remote off, local on (the pages carry no checksums, and every read would fail "
                 "verification)"},
      {"encoding", with([](auto& s) { s.encoding = "LATIN1"; }), utf8(),
       kHeader + "\nEncoding: remote UTF8, local LATIN1 (text would not read back as the same characters)"},
      {"collation", with([](auto& s) { s.collate = "en_US.utf8"; }), utf8(),
       kHeader + "\nCollation (LC_COLLATE): remote C.UTF-8, local en_US.utf8 (indexes on text would be out of order)"},
      {"ctype", with([](auto& s) { s.ctype = "sv_SE.utf8"; }), utf8(),
       kHeader + "\nCharacter classification (LC_CTYPE): remote C.UTF-8, local sv_SE.utf8 (values computed from "
                 "text, as in expression indexes, could differ)"},
      {"ICU against libc, and the version", with([](auto& s) {
         // Provider 'i' shows as icu. The absent remote ICU locale reads "none", and a missing
         // version reads "none recorded".
         s.provider = 'i';
         s.icu_locale = "en-US";
         s.collation_version = "153.120";
       }),
       utf8(),
       kHeader +
           "\nLocale provider: remote libc, local icu (indexes on text would be out of order)"
           "\nICU locale: remote none, local en-US (indexes on text would be out of order)"
           "\nCollation version: remote 2.36, local 153.120 (indexes on text may be out of order)"},
      {"no version recorded", with([](auto& s) { s.collation_version.reset(); }), utf8(),
       kHeader + "\nCollation version: remote 2.36, local none recorded (indexes on text may be out of order)"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.local, c.remote), c.outcome) << c.what;
}

TEST(DatabaseSettings, TheSubjectNamesEveryListedTable) {
  const std::vector<std::string> one{"public.a"};
  const std::vector<std::string> three{"public.a", "s.\"B c\"", "public.d"};
  // One name takes "Table"; several take "Tables", joined by ", " with quoting kept as given.
  EXPECT_EQ(listed_tables_subject(one), "Table public.a");
  EXPECT_EQ(listed_tables_subject(three), "Tables public.a, s.\"B c\", public.d");
}

// SQL NULL in daticulocale and datcollversion must become empty optionals rather than an error.
TEST(DatabaseSettings, RowGivesAbsentIcuLocaleAndVersion) {
  using pgt_describer::testing::kNull;
  pgt_describer::testing::TestRow row{{"encoding", std::string("LATIN1")},  {"datcollate", std::string("C")},
                                      {"datctype", std::string("C")},       {"datlocprovider", std::string("c")},
                                      {"daticulocale", kNull},              {"datcollversion", kNull},
                                      {"data_checksums", true}};
  auto s = read_database_settings(row);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->encoding, "LATIN1");
  EXPECT_EQ(s->provider, 'c');
  EXPECT_FALSE(s->icu_locale);
  EXPECT_FALSE(s->collation_version);
  EXPECT_TRUE(s->data_checksums);
}

}  // namespace
}  // namespace relgraft
