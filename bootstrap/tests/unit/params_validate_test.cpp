/*
 * Tests validate_and_set_default_params on an Opt built by base() and edited one way per case. The
 * tests check which failure comes first, what defaults it fills in, and what it logs to standard
 * output, captured by validate(). The expected order is authentication methods (local before
 * host), the superuser password, WAL segment size, the WAL directory's place, the share directory,
 * the user name and then ICU. check_wal_dir_placement and complete_username are also called
 * directly. EnvVar sets one variable for a scope, so a test can show that the environment is
 * ignored. The fixture skips the tests under root, since root is refused early.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace orvik_bootstrap::params {
namespace {

// Sets one environment variable for a scope.
class EnvVar {
 public:
  // name_ keeps the pointer, not a copy, so the name must outlive the object; the string literals
  // passed here do.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value, 1);
  }
  ~EnvVar() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class Validation : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    // Skipping in SetUp skips the test body too.
    if (geteuid() == 0) GTEST_SKIP() << "run as an unprivileged user: root is refused before most checks";
  }

  // A command line that passes validation up to the locale step.
  Opt base() const {
    Opt o;
    o.data_dir = "/tmp/cluster";
    // An existing empty directory, so the share-directory check passes.
    o.share_dir = share_.path();
    o.username = "tester";
    // An explicit "C" keeps the test runner's locale variables from deciding any category.
    o.locale = "C";
    return o;
  }

  // Runs validation, giving its error text (empty on success) and what it logged.
  std::pair<std::string, std::string> validate(Opt& o) {
    ::testing::internal::CaptureStdout();
    // validate_and_set_default_params fills defaults into the Opt passed by reference, so callers
    // inspect o afterwards.
    auto r = validate_and_set_default_params(o);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {r ? "" : r.error().display(), out};
  }

  testsupport::TempDir share_;
};

// Each case breaks one or two checks at once; with two, the expected text shows which check runs
// first. A prompt or a pwfile is enough to pass the password check: the missing /nonexistent file
// gives the segment-size error, not a read error.
TEST_F(Validation, FirstFailingCheckInOrder) {
  struct Case {
    const char* what;
    std::function<void(Opt&)> edit;
    std::string error;
  };
  const std::string local_password = "Must specify a password for the superuser to enable \u2068local\u2069 authentication";
  const std::string host_password = "Must specify a password for the superuser to enable \u2068host\u2069 authentication";
  const std::string seg_size = "argument of --wal-segsize must be a power of 2 between 1 and 1024";
  const std::string no_share =
      "Could not access \"\u2068/nonexistent/share\u2069\": \u2068No such file or directory (os error 2)\u2069";
  const std::string pg_user = "Superuser name \"\u2068pg_x\u2069\" is disallowed; role names cannot begin with \"\u2068pg_\u2069\"";
  // Builds an edit that selects the ICU provider with the given locale name.
  auto icu = [](std::string locale) {
    return [locale](Opt& o) {
      o.locale_provider = LocaleProvider::Icu;
      o.icu_locale = locale;
    };
  };
  // The ICU refusal text, which repeats the rejected name and lists the characters a name may use.
  auto not_icu = [](const std::string& locale) {
    return "--icu-locale \"\u2068" + locale +
           "\u2069\" is not a valid ICU locale name.\nAn ICU locale name consists only of letters, digits and the "
           "characters \"-\", \"_\", \"@\", \"=\", \";\" and \".\", as in \"de-DE\" or \"de@collation=phonebook\".";
  };
  // Builds an edit that sets only the user name, for the name cases below.
  auto user = [](std::string name) { return [name](Opt& o) { o.username = name; }; };
  auto reserved = [](const std::string& name) {
    return "Superuser name \"\u2068" + name + "\u2069\" is disallowed; the server reserves it";
  };
  auto unfit = [](const std::string& name) {
    return "Superuser name \"\u2068" + name +
           "\u2069\" is disallowed; it must not contain a line break, any of the characters \" $ ' \\ or any of -- /* */";
  };
  // Segment sizes 3, 1000 and 0 all fail, since each is either not a power of 2 or outside 1 to
  // 1024. "Public" passes because reserved names are matched with their case.
  const Case cases[] = {
      {"ident locally", [](Opt& o) { o.auth_local = AuthMethod::Ident; },
       "Invalid authentication method \u2068ident\u2069 for \u2068local\u2069 connections"},
      {"-A gss applies locally", [](Opt& o) { o.auth = AuthMethod::Gss; },
       "Invalid authentication method \u2068gss\u2069 for \u2068local\u2069 connections"},
      {"-A sspi", [](Opt& o) { o.auth = AuthMethod::Sspi; },
       "Invalid authentication method \u2068sspi\u2069 for \u2068local\u2069 connections"},
      {"cert locally, peer for host: local first",
       [](Opt& o) {
         o.auth_local = AuthMethod::Cert;
         o.auth_host = AuthMethod::Peer;
       },
       "Invalid authentication method \u2068cert\u2069 for \u2068local\u2069 connections"},
      {"-A peer reaches host", [](Opt& o) { o.auth = AuthMethod::Peer; },
       "Invalid authentication method \u2068peer\u2069 for \u2068host\u2069 connections"},
      {"md5 without password", [](Opt& o) { o.auth = AuthMethod::Md5; }, local_password},
      {"password locally, md5 for host", [](Opt& o) {
         o.auth_local = AuthMethod::Password;
         o.auth_host = AuthMethod::Md5;
       }, local_password},
      {"scram for host only", [](Opt& o) { o.auth_host = AuthMethod::ScramSha256; }, host_password},
      {"password from prompt, then segment size",
       [](Opt& o) {
         o.auth = AuthMethod::Md5;
         o.pwprompt = true;
         o.wal_seg_size_mb = 3;
       },
       seg_size},
      {"password file, then segment size",
       [](Opt& o) {
         o.auth = AuthMethod::ScramSha256;
         o.pwfile = "/nonexistent";
         o.wal_seg_size_mb = 1000;
       },
       seg_size},
      {"auth before segment size",
       [](Opt& o) {
         o.auth_local = AuthMethod::Ident;
         o.wal_seg_size_mb = 3;
       },
       "Invalid authentication method \u2068ident\u2069 for \u2068local\u2069 connections"},
      {"segment size before share dir",
       [](Opt& o) {
         o.wal_seg_size_mb = 0;
         o.share_dir = "/nonexistent/share";
       },
       seg_size},
      {"segment size before the WAL directory's place",
       [](Opt& o) {
         o.wal_seg_size_mb = 3;
         o.wal_dir = ".";
       },
       seg_size},
      {"WAL directory's place before share dir",
       [](Opt& o) {
         o.wal_dir = "global";
         o.share_dir = "/nonexistent/share";
       },
       "The WAL directory \"\u2068/tmp/cluster/global\u2069\" lies inside the data directory "
       "\"\u2068/tmp/cluster\u2069\".\nChoose a WAL directory outside the data directory, or leave out -X to keep "
       "the WAL in its pg_wal subdirectory."},
      {"missing absolute share dir", [](Opt& o) { o.share_dir = "/nonexistent/share"; }, no_share},
      {"share dir before user name",
       [](Opt& o) {
         o.share_dir = "/nonexistent/share";
         o.username = "pg_x";
       },
       no_share},
      {"pg_ user", [](Opt& o) { o.username = "pg_x"; }, pg_user},
      {"user name before ICU",
       [](Opt& o) {
         o.username = "pg_x";
         o.icu_locale = "und";
       },
       pg_user},
      {"ICU locale with libc", [](Opt& o) { o.icu_locale = "und"; },
       "--icu-locale cannot be specified unless locale provider \"icu\" is chosen"},
      {"ICU without locale", [](Opt& o) { o.locale_provider = LocaleProvider::Icu; }, "ICU locale must be specified"},
      {"ICU with an empty locale",
       [](Opt& o) {
         o.locale_provider = LocaleProvider::Icu;
         o.icu_locale = "";
       },
       "ICU locale must be specified"},
      {"ICU locale with bootstrap script syntax", icu("und _null_ )\ninsert ( 4242 injected"),
       not_icu("und _null_ )\ninsert ( 4242 injected")},
      {"ICU locale with a quote", icu("en'US"), not_icu("en'US")},
      {"ICU locale with a line break", icu("de\nx"), not_icu("de\nx")},
      {"ICU locale with a blank", icu("de DE"), not_icu("de DE")},
      {"BCP 47 tag with a keyword", icu("de-DE-u-co-phonebk"), ""},
      {"ICU locale ID with keywords", icu("de_DE@collation=phonebook;calendar=gregorian"), ""},
      {"ICU locale ID with a script", icu("sr_Latn_RS"), ""},
      {"reserved none", user("none"), reserved("none")},
      {"reserved public", user("public"), reserved("public")},
      {"reserved names are matched exactly", user("Public"), ""},
      {"quote", user("O'Neil"), unfit("O'Neil")},
      {"double quote", user("a\"b"), unfit("a\"b")},
      {"dollar", user("a$b"), unfit("a$b")},
      {"backslash", user("a\\b"), unfit("a\\b")},
      {"line feed", user("a\nb"), unfit("a\nb")},
      {"carriage return", user("a\rb"), unfit("a\rb")},
      {"comment start", user("a--b"), unfit("a--b")},
      {"block comment", user("a/*b"), unfit("a/*b")},
      {"block comment end", user("a*/b"), unfit("a*/b")},
      {"blanks, tab, semicolon and a single dash", user("Big Boss;\t-x"), ""},
      {"63 bytes", user(std::string(63, 'a')), ""},
      {"64 bytes", user(std::string(64, 'a')),
       "Superuser name \"\u2068" + std::string(64, 'a') + "\u2069\" is disallowed; it must not be longer than 63 bytes"},
      {"pg_ before the other name checks", user("pg_'"),
       "Superuser name \"\u2068pg_'\u2069\" is disallowed; role names cannot begin with \"\u2068pg_\u2069\""},
  };
  // Every case starts from a fresh base(), so one case's edits cannot reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opt o = base();
    c.edit(o);
    EXPECT_EQ(validate(o).first, c.error);
  }
}

// Covers the fields validation fills on success and the order of its log lines.
TEST_F(Validation, CompletesTheOptionsAndLogsInOrder) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");

  Opt o = base();
  o.share_dir = dir.path() / "link";
  o.no_clean = true;
  o.data_checksums = true;
  o.username.clear();
  auto [error, out] = validate(o);
  ASSERT_EQ(error, "");

  // The default WAL directory is the data directory joined with "./pg_wal", kept as written,
  // without lexical normalisation.
  EXPECT_EQ(o.wal_dir, "/tmp/cluster/./pg_wal");
  // The share directory is given through a link and comes back as the canonical path of its
  // target.
  EXPECT_EQ(o.share_dir, std::filesystem::canonical(dir.path() / "real"));
  // An empty user name is filled in from the effective user.
  EXPECT_FALSE(o.username.empty());
  for (const std::string* lc : {&o.locale_config.lc_collate, &o.locale_config.lc_ctype, &o.locale_config.lc_monetary,
                                &o.locale_config.lc_numeric, &o.locale_config.lc_time, &o.locale_config.lc_messages})
    EXPECT_EQ(*lc, "C");
  EXPECT_EQ(o.text_search_config, "english");

  const std::string locales =
      "The database cluster will be initialized with locales\n"
      "COLLATE:  \u2068C\u2069\nCTYPE:    \u2068C\u2069\nMESSAGES: \u2068C\u2069\n"
      "MONETARY: \u2068C\u2069\nNUMERIC:  \u2068C\u2069\nTIME:     \u2068C\u2069\n";
  auto warn = out.find("Running in no-clean mode.  Mistakes will not be cleaned up.\n");
  auto locale_block = out.find(locales);
  auto checksums = out.find("Data page checksums are enabled.\n");
  ASSERT_NE(warn, std::string::npos) << out;
  ASSERT_NE(locale_block, std::string::npos) << out;
  ASSERT_NE(checksums, std::string::npos) << out;
  // The no-clean warning must be the very first output. The locale block comes before the checksum
  // line, which ends the output. The libc provider logs no ICU line.
  EXPECT_EQ(warn, 0u);
  EXPECT_LT(locale_block, checksums);
  EXPECT_TRUE(out.ends_with("Data page checksums are enabled.\n")) << out;
  EXPECT_EQ(out.find("ICU locale"), std::string::npos);
}

TEST_F(Validation, AbsoluteWalDirIsKept) {
  Opt o = base();
  o.wal_dir = "/elsewhere/wal";
  // orvik_data is the -D value. An absolute WAL directory is kept even though the data directory
  // changes.
  o.orvik_data = "/tmp/other";
  ASSERT_EQ(validate(o).first, "");
  EXPECT_EQ(o.wal_dir, "/elsewhere/wal");

  Opt r = base();
  r.orvik_data = "/tmp/other";
  r.wal_dir = "../wal";
  ASSERT_EQ(validate(r).first, "");
  // A relative WAL directory is joined to the data directory in use, here "/tmp/other" + "../wal".
  EXPECT_EQ(r.wal_dir, "/tmp/other/../wal");  // joined to the -D value, which wins over the positional
}

// --no-locale is --locale=C: the environment decides no category, a
// category's own option still does.
TEST_F(Validation, NoLocaleIsLocaleC) {
  // LC_ALL is set to show that --no-locale ignores the environment.
  EnvVar lc_all("LC_ALL", "C.UTF-8");
  Opt o = base();
  o.locale.reset();
  // With no --locale, no_locale alone must fill o.locale with "C". lc_time keeps its own explicit
  // value.
  o.locale_config.no_locale = true;
  o.locale_config.lc_time = "C.UTF-8";
  ASSERT_EQ(validate(o).first, "");
  EXPECT_EQ(o.locale, "C");
  const auto& lc = o.locale_config;
  for (const std::string* category : {&lc.lc_collate, &lc.lc_ctype, &lc.lc_monetary, &lc.lc_numeric, &lc.lc_messages})
    EXPECT_EQ(*category, "C");
  EXPECT_EQ(lc.lc_time, "C.UTF-8");
  EXPECT_EQ(o.text_search_config, "english");
}

// Where a WAL directory may lie: anywhere outside the data directory, or at
// its pg_wal; links count where they lead, missing parts as written.
TEST(WalDirPlacement, InsideOrAroundTheDataDirectoryIsRefused) {
  testing_support::install_logger_and_catalogs();
  testsupport::TempDir dir;
  // The canonical form keeps the expected paths free of any links in the temporary directory's own
  // path.
  const std::filesystem::path base = std::filesystem::canonical(dir.path());
  std::filesystem::create_directory(base / "d");
  std::filesystem::create_directory_symlink(base / "d", base / "to-d");
  std::filesystem::create_directory_symlink(base, base / "to-base");
  struct Case { std::filesystem::path data, wal; const char* refusal; };  // refusal: the message's start
  const Case cases[] = {
      {base / "d", base / "d/./pg_wal", nullptr},
      {base / "d", base / "d/pg_wal/", nullptr},
      {base / "d/", base / "d/pg_wal", nullptr},
      {base / "missing", base / "missing/./pg_wal", nullptr},
      {base / "d", base / "d2", nullptr},            // a name that begins with the other is no parent
      {base / "d2", base / "d", nullptr},
      {base / "d", base / "wal", nullptr},
      {base / "to-d", base / "d/./pg_wal", nullptr},  // the same directory by two names
      {base / "d", base / "d", "The WAL directory"},
      {base / "d", base / "d/.", "The WAL directory"},
      {base / "d", base / "to-d", "The WAL directory"},
      {base / "d", base / "d/pg_snapshots", "The WAL directory"},
      {base / "d", base / "d/pg_wal/sub", "The WAL directory"},
      {base / "d", base / "d/a/../global", "The WAL directory"},
      {base / "d", base / "to-d/pg_xact", "The WAL directory"},
      {base / "missing", base / "missing/x/y", "The WAL directory"},
      {base / "d", base, "The data directory"},
      {base / "d", base / "to-base", "The data directory"},
      {base / "w/d", base / "w", "The data directory"},
      {base / "d", "/", "The data directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.string() + " with WAL in " + c.wal.string());
    Opt o;
    o.data_dir = c.data;
    o.wal_dir = c.wal;
    auto r = check_wal_dir_placement(o);
    if (!c.refusal) {
      EXPECT_TRUE(r) << r.error().display();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<error::ParamsError>());
    EXPECT_TRUE(r.error().display().starts_with(c.refusal)) << r.error().display();
  }
}

TEST_F(Validation, IcuProviderLogsItsLocaleAfterTheCategories) {
  Opt o = base();
  o.locale_provider = LocaleProvider::Icu;
  // "und" is a name the ICU check accepts, so validation completes and the ICU line is logged.
  o.icu_locale = "und";
  auto [error, out] = validate(o);
  ASSERT_EQ(error, "");
  auto time_line = out.find("TIME:     \u2068C\u2069\n");
  auto icu_line = out.find("\nICU locale: und\n");
  ASSERT_NE(time_line, std::string::npos) << out;
  ASSERT_NE(icu_line, std::string::npos) << out;
  // The ICU line follows the TIME line, the last of the locale categories. Checksums default to
  // disabled here.
  EXPECT_LT(time_line, icu_line);
  EXPECT_NE(out.find("Data page checksums are disabled.\n"), std::string::npos);
}

TEST(CompleteUsername, RootIsRefusedAndTheEffectiveUserFillsIn) {
  testing_support::install_logger_and_catalogs();
  const std::string root = "Please log in (using, e.g., \"su\") as the (unprivileged) user that will own the server process.";
  // Each case gives an input name, the effective uid passed in, the expected error (empty when
  // accepted) and the resulting name.
  struct Case { std::string given; unsigned uid; std::string error; std::string result; };
  const unsigned me = geteuid();
  // Uid 0 is refused whatever name is given. A uid with no user (3999999999) is refused, and a
  // given name under an ordinary uid is kept unchanged.
  const Case cases[] = {
      {"", 0, root, ""},
      {"postgres", 0, root, ""},  // with -U too: the server cannot run as root anyway
      {"", 3999999999u, "The effective user does not exist!", ""},
      {"bob", me, "", "bob"},
  };
  for (const auto& c : cases) {
    std::string name = c.given;
    auto r = complete_username(name, c.uid);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.given << " " << c.uid;
      EXPECT_TRUE(r.error().is<error::ParamsError>());
      EXPECT_EQ(r.error().display(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(name, c.result);
    }
  }
  // Under a non-root uid an empty name is filled in, and it must match what `id -un` prints, minus
  // its line end.
  if (me != 0) {
    std::string name;
    ASSERT_TRUE(complete_username(name, me).has_value());
    auto r = testsupport::run({.argv = {"id", "-un"}, .timeout = std::chrono::seconds(10)});
    EXPECT_EQ(name + "\n", r.out);
  }
}

}  // namespace
}  // namespace orvik_bootstrap::params
