/*
 * Checks that bootstrap_template1 turns the postgres.bki script, read by read_bki_script, into the
 * text fed to the server. It replaces placeholder tokens with option values, quotes string values
 * in the script's own syntax, and sets the locale environment. The fixture writes a small script
 * into a temporary directory used as the share path, and prepare runs both calls while capturing
 * standard output. Cases cover substitution for both locale providers, quoting of the superuser
 * name, the environment left behind, and rejection of scripts without the exact version header.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bootstrap/datadir/bki.h"
#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {
namespace {

// From the expected output: NAMEDATALEN becomes 64, SIZEOF_POINTER 8, ALIGNOF_POINTER d,
// FLOAT8PASSBYVAL true, and ENCODING 6 for the default encoding. POSTGRES becomes the quoted
// superuser name, and the locale tokens become quoted values. The last line shows that tokens are
// replaced even inside longer words.
constexpr const char* kScript =
    "# PostgreSQL 15\n"
    "insert ( 19 name NAMEDATALEN SIZEOF_POINTER ALIGNOF_POINTER FLOAT8PASSBYVAL )\n"
    "insert ( 1 template1 10 ENCODING LOCALE_PROVIDER t t -1 LC_COLLATE LC_CTYPE ICU_LOCALE )\n"
    "insert ( 10 POSTGRES t t )\n"
    "insert ( NAMEDATALENNAMEDATALEN XENCODINGX )\n";

class BkiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    opt.username = "orvik";
    opt.locale_config.lc_collate = "en_US.UTF-8";
    opt.locale_config.lc_ctype = "C.UTF-8";
    testsupport::write_file(tmp.path() / "postgres.bki", kScript);
  }
  library::DataFilePaths paths() const { return {tmp.path(), {}}; }
  // r starts as an error, so prepare still fails if the lambda never assigns it.
  Result<std::string> prepare() {
    Result<std::string> r = std::unexpected(BootstrapError(error::Runtime{""}));
    out = testing_support::captured_stdout(
        [&] { r = bootstrap_template1(opt, paths(), read_bki_script(opt, paths())); });
    return r;
  }
  static std::string line(const std::string& text, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n && start != std::string::npos; ++i) {
      start = text.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos || start >= text.size()) return "<none>";
    return text.substr(start, text.find('\n', start) - start);
  }

  testsupport::TempDir tmp{"orvik-bki"};
  testsupport::ScopedEnv env;
  params::Opt opt;
  std::string out;
};

TEST_F(BkiTest, TokensForBothProviders) {
  struct Case {
    params::LocaleProvider provider;
    std::optional<std::string> icu;
    const char* template_line;
  };
  // Libc writes provider c and _null_ for the ICU locale, while Icu writes i and the quoted
  // locale. In the third row the line feed becomes \012 and the quote is doubled.
  const Case cases[] = {
      {params::LocaleProvider::Libc, std::nullopt,
       "insert ( 1 template1 10 6 c t t -1 'en_US.UTF-8' 'C.UTF-8' _null_ )"},
      {params::LocaleProvider::Icu, "und", "insert ( 1 template1 10 6 i t t -1 'en_US.UTF-8' 'C.UTF-8' 'und' )"},
      // Validation lets no such value through; the quoting alone keeps it one value on its line.
      {params::LocaleProvider::Icu, "und _null_ )\ninsert ( 4242 x'y",
       "insert ( 1 template1 10 6 i t t -1 'en_US.UTF-8' 'C.UTF-8' 'und _null_ )\\012insert ( 4242 x''y' )"},
  };
  for (const auto& c : cases) {
    opt.locale_provider = c.provider;
    opt.icu_locale = c.icu;
    auto text = prepare();
    ASSERT_TRUE(text.has_value()) << text.error().display();
    EXPECT_EQ(*text, std::string("# PostgreSQL 15\n"
                                 "insert ( 19 name 64 8 d true )\n") +
                         c.template_line +
                         "\n"
                         "insert ( 10 'orvik' t t )\n"
                         "insert ( 6464 X6X )\n");  // twice in a line, and inside longer words
    // The progress message is printed without a trailing newline.
    EXPECT_EQ(out, "Running bootstrap script ...");
  }
}

// The superuser name stays one quoted value of the script, whatever it holds.
TEST_F(BkiTest, SuperuserNameUsesTheScriptQuoting) {
  struct Case { const char* name; const char* line; };
  // Quotes and backslashes are doubled and a line feed becomes \012. A name that looks like a
  // token stays as written, because substituted values are not scanned again.
  const Case cases[] = {
      {"O'Brien", "insert ( 10 'O''Brien' t t )"},
      {"back\\slash user", "insert ( 10 'back\\\\slash user' t t )"},
      {"ENCODING_ADMIN", "insert ( 10 'ENCODING_ADMIN' t t )"},
      {"a\nb", "insert ( 10 'a\\012b' t t )"},
  };
  for (const auto& c : cases) {
    opt.username = c.name;
    auto text = prepare();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(line(*text, 3), c.line) << c.name;
  }
}

// After a successful run, LC_COLLATE and LC_CTYPE hold the configured locales, whatever they held
// before, and LC_ALL and PGCLIENTENCODING are removed.
TEST_F(BkiTest, SetsTheLocaleEnvironmentForTheServerRuns) {
  env.set("LC_ALL", "C");
  env.set("PGCLIENTENCODING", "LATIN1");
  env.set("LC_COLLATE", "x");
  env.unset("LC_CTYPE");
  ASSERT_TRUE(prepare().has_value());
  EXPECT_STREQ(std::getenv("LC_COLLATE"), "en_US.UTF-8");
  EXPECT_STREQ(std::getenv("LC_CTYPE"), "C.UTF-8");
  EXPECT_EQ(std::getenv("LC_ALL"), nullptr);
  EXPECT_EQ(std::getenv("PGCLIENTENCODING"), nullptr);
}

// The first line must be exactly the "# PostgreSQL 15" header. Another version, trailing text, an
// empty script or a leading blank line each give a ParamsError naming the file, while a missing
// file gives an IOError.
TEST_F(BkiTest, RejectsOtherVersionsAndEmptyScripts) {
  env.set("LC_ALL", "C");
  const char* scripts[] = {"# PostgreSQL 14\ninsert ( 1 )\n", "# PostgreSQL 15 extra\n", "", "\n# PostgreSQL 15\n"};
  const fs::path bki = tmp.path() / "postgres.bki";
  for (const char* script : scripts) {
    testsupport::write_file(bki, script);
    auto r = prepare();
    ASSERT_FALSE(r.has_value()) << script;
    EXPECT_TRUE(r.error().is<error::ParamsError>());
    EXPECT_EQ(r.error().display(), "Input file \"\u2068" + bki.string() +
                                       "\u2069\" does not belong to ORVIK \u206815\u2069\n"
                                       "Check your installation or specify the correct path using the option -L.");
    EXPECT_STREQ(std::getenv("LC_ALL"), "C");  // nothing set before the check passes
  }
  fs::remove(bki);
  auto missing = prepare();
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<error::IOError>());
}

}  // namespace
}  // namespace orvik_bootstrap::bootstrap
