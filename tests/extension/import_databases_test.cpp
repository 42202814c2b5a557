// A table's files hold text in the encoding of the database that wrote them,
// its text indexes in that database's collation order, and its pages with or
// without checksums. The import goes through only between databases that
// agree, and is refused, naming the listed tables, before anything is
// received otherwise.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace extension_tests {
namespace {

const std::string kRefused =
    " cannot be imported: the two databases store or order values differently, so the received files would not read "
    "correctly here.";
const std::string kOutOfOrder = " (indexes on text would be out of order)";

class ImportDatabases : public ImportTest {
 protected:
  // A database of this name on each cluster, created from template0 with
  // these options, with the table t; the target's gets the extension.
  bool make(const std::string& name, const std::string& source_options, const std::string& target_options) {
    const std::string create = "CREATE DATABASE " + name + " TEMPLATE template0 ";
    if (!run_all(pair().source(), {create + source_options}) || !run_all(pair().target(), {create + target_options}))
      return false;
    return run_all(pair().source(), {"CREATE TABLE t (a text, b int)"}, name) &&
           run_all(pair().target(), {"CREATE EXTENSION relgraft", "CREATE TABLE t (a text, b int)"}, name);
  }

  // The collation version line of database `name`, "" when both sides record the same.
  std::string version_line(const std::string& name) {
    const std::string sql = "SELECT coalesce(datcollversion, 'none recorded') FROM pg_database WHERE datname = " +
                            quote_literal(name);
    const std::string remote = value(pair().source(), sql);
    const std::string local = value(pair().target(), sql);
    if (remote == local) return "";
    return "\nCollation version: remote " + remote + ", local " + local + " (indexes on text may be out of order)";
  }
};

TEST_F(ImportDatabases, EncodingLocaleAndCollationVersionMustAgree) {
  const std::string latin1 = "ENCODING 'LATIN1' LOCALE 'C'";
  const std::string utf8_c = "ENCODING 'UTF8' LOCALE 'C'";
  const std::string c_utf8 = "ENCODING 'UTF8' LOCALE 'C.UTF-8'";
  const std::string icu_en = c_utf8 + " LOCALE_PROVIDER icu ICU_LOCALE 'en-US'";
  const std::string head = "Table public.t" + kRefused;
  struct Case {
    std::string db, source, target;
    // What the refusal says, before the collation version's line; "" when
    // the import goes through.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"latin1_target", utf8_c, latin1,
       head + "\nEncoding: remote UTF8, local LATIN1 (text would not read back as the same characters)"},
      {"utf8_target", latin1, utf8_c,
       head + "\nEncoding: remote LATIN1, local UTF8 (text would not read back as the same characters)"},
      {"lc_collate", c_utf8, "ENCODING 'UTF8' LC_COLLATE 'en_US.utf8' LC_CTYPE 'C.UTF-8'",
       head + "\nCollation (LC_COLLATE): remote C.UTF-8, local en_US.utf8" + kOutOfOrder},
      {"lc_ctype", c_utf8, "ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'sv_SE.utf8'",
       head + "\nCharacter classification (LC_CTYPE): remote C.UTF-8, local sv_SE.utf8 (values computed from text, "
              "as in expression indexes, could differ)"},
      {"libc_icu", c_utf8, icu_en,
       head + "\nLocale provider: remote libc, local icu" + kOutOfOrder + "\nICU locale: remote none, local en-US" +
           kOutOfOrder},
      {"icu_sv", c_utf8 + " LOCALE_PROVIDER icu ICU_LOCALE 'sv-SE'", icu_en,
       head + "\nICU locale: remote sv-SE, local en-US" + kOutOfOrder},
      {"same_latin1", latin1, latin1, ""},
      {"same_icu", icu_en, icu_en, ""},
  };
  std::size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    ASSERT_TRUE(make(c.db, c.source, c.target));
    expect_import("t", c.message.empty() ? "" : c.message + version_line(c.db), passed, c.db);
  }

  // The same locale, but the target's database records another version of it.
  const std::string en_us = "ENCODING 'UTF8' LOCALE 'en_US.utf8'";
  ASSERT_TRUE(make("version", en_us, en_us));
  ASSERT_TRUE(on_target({"UPDATE pg_database SET datcollversion = '0.1' WHERE datname = 'version'"}));
  const std::string recorded = value(pair().source(), "SELECT datcollversion FROM pg_database WHERE datname = 'version'");
  ASSERT_NE(recorded, "");
  expect_import("t",
                head + "\nCollation version: remote " + recorded +
                    ", local 0.1 (indexes on text may be out of order)",
                passed, "version");

  // One refusal for the whole list, before any table is looked at closely.
  ASSERT_TRUE(run_all(pair().source(), {"CREATE TABLE \"Other t\" (a int)"}, "latin1_target"));
  ASSERT_TRUE(run_all(pair().target(), {"CREATE TABLE \"Other t\" (a text)"}, "latin1_target"));
  auto r = import({"t", "\"Other t\""}, "latin1_target");
  ASSERT_TRUE(r.server_error) << r.error;
  EXPECT_EQ(r.server_error->primary,
            "Tables public.t, public.\"Other t\"" + kRefused +
                "\nEncoding: remote UTF8, local LATIN1 (text would not read back as the same characters)");
  EXPECT_EQ(pair().hand_overs().size(), passed);
  EXPECT_EQ(pair().proxy().record().texts("removed").size(), passed);
}

// A pair where only one cluster is made with data checksums, and a table t
// with rows on the source.
template <bool kSource>
class ChecksumsOnOneSide : public ImportTest {
 protected:
  ImportPairOptions pair_options() const override {
    ImportPairOptions o;
    (kSource ? o.source : o.target).bootstrap_args = {"--data-checksums=true"};
    return o;
  }
  void SetUp() override {
    ImportTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(on_both({"CREATE TABLE t (a int, b text)"}));
    ASSERT_TRUE(on_source({"INSERT INTO t SELECT g, md5(g::text) FROM generate_series(1, 100) g"}));
  }
};

using ChecksumsAtTheTargetOnly = ChecksumsOnOneSide<false>;
using ChecksumsAtTheSourceOnly = ChecksumsOnOneSide<true>;

TEST_F(ChecksumsAtTheTargetOnly, AreRefused) {
  std::size_t passed = 0;
  expect_import("t",
                "Table public.t" + kRefused +
                    "\nData checksums: remote off, local on (the pages carry no checksums, and every read would fail "
                    "verification)",
                passed);
}

// The target does not look at the checksums the pages carry.
TEST_F(ChecksumsAtTheSourceOnly, AreImported) {
  std::size_t passed = 0;
  expect_import("t", "", passed);
}

}  // namespace
}  // namespace extension_tests
