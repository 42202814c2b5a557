/*
 * Checks the command-line parser through cli::parse_command_line, which returns either an Opt of
 * parsed settings or a cli::Exit holding a status and the text meant for standard output and
 * standard error. The local parse helper installs the logger and message catalogs before every
 * call, so each case sees the same message text. Table-driven tests cover accepted lines, rejected
 * lines with their exact error text, help and version output, the column layout of help, and the
 * segment-size validator called on its own. Each table loop feeds the joined arguments to
 * SCOPED_TRACE so a failing row can be identified.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bootstrap/cli/option_table.h"
#include "bootstrap/cli/parser.h"
#include "bootstrap/cli/value_checks.h"
#include "bootstrap/tests/unit/log_capture.h"

namespace orvik_bootstrap {
namespace {

using params::AuthMethod;
using params::LocaleProvider;
using params::Opt;

// Every rejection's standard error ends with this text; the rejection loop expects "error: ", then
// the case's line, then this tail.
const std::string kUsageTail =
    "\n\nUsage: orvik-bootstrap [OPTIONS] [DATA_DIR]\n\nFor more information, try '--help'.\n";

// PGDATA arrives as an argument instead of being read from the environment, so each case sets it
// directly; nullopt means unset.
cli::Outcome parse(const std::vector<std::string>& args, std::optional<std::string> pgdata = std::nullopt) {
  testing_support::install_logger_and_catalogs();
  return cli::parse_command_line(args, pgdata);
}

// With only a positional directory, orvik_data stays empty and get_data_dir falls back to the
// positional; the remaining checks pin every default value.
TEST(CliParser, DefaultsWithOnlyADataDirectory) {
  auto outcome = parse({"/srv/d"});
  ASSERT_TRUE(std::holds_alternative<Opt>(outcome));
  const Opt& o = std::get<Opt>(outcome);
  EXPECT_FALSE(o.orvik_data);
  EXPECT_EQ(o.get_data_dir(), "/srv/d");
  EXPECT_EQ(o.encoding, encoding::Encoding::Utf8);
  EXPECT_EQ(o.auth, AuthMethod::Trust);
  EXPECT_FALSE(o.auth_local);
  EXPECT_FALSE(o.auth_host);
  EXPECT_EQ(o.wal_dir, "./pg_wal");
  EXPECT_EQ(o.share_dir, "../share");
  EXPECT_EQ(o.wal_seg_size_mb, 16u);
  EXPECT_FALSE(o.data_checksums);
  EXPECT_EQ(o.locale_provider, LocaleProvider::Libc);
  EXPECT_FALSE(o.locale);
  EXPECT_FALSE(o.icu_locale);
  EXPECT_EQ(o.username, "");
  // All boolean flags are checked together: any single one turned on by default fails this line.
  EXPECT_FALSE(o.pwprompt || o.pwfile || o.debug || o.show || o.no_clean || o.no_sync || o.sync_only ||
               o.allow_group_access || o.locale_config.no_locale);
}

// Each case carries its own check closure, because accepted lines differ in which fields matter.
TEST(CliParser, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> pgdata;
    std::function<void(const Opt&)> check;
  };
  // Rows cover attached values (-D/a, -ktrue), the = form, the --pgdata alias, "--" ending option
  // parsing, a bare "-" taken as a path, enum values matched case-insensitively with dash or
  // underscore, and bundled short flags.
  const Case cases[] = {
      {{"-D", "/a"}, {}, [](const Opt& o) { EXPECT_EQ(*o.orvik_data, "/a"); }},
      {{"-D/a"}, {}, [](const Opt& o) { EXPECT_EQ(*o.orvik_data, "/a"); }},
      {{"--data-dir=/a"}, {}, [](const Opt& o) { EXPECT_EQ(*o.orvik_data, "/a"); }},
      {{"--pgdata", "/a"}, {}, [](const Opt& o) { EXPECT_EQ(*o.orvik_data, "/a"); }},
      // PGDATA fills in only when the command line names no data directory.
      {{}, "/env", [](const Opt& o) { EXPECT_EQ(o.get_data_dir(), "/env"); }},
      {{"/pos"}, "/env", [](const Opt& o) { EXPECT_EQ(o.get_data_dir(), "/pos"); }},
      {{"-D", "/a"}, "/env", [](const Opt& o) { EXPECT_EQ(o.get_data_dir(), "/a"); }},
      {{"--", "-odd"}, {}, [](const Opt& o) { EXPECT_EQ(o.get_data_dir(), "-odd"); }},
      {{"-"}, {}, [](const Opt& o) { EXPECT_EQ(o.get_data_dir(), "-"); }},
      {{"d", "-A", "SCRAM_SHA_256"}, {}, [](const Opt& o) { EXPECT_EQ(o.auth, AuthMethod::ScramSha256); }},
      {{"d", "--auth=Scram-Sha-256"}, {}, [](const Opt& o) { EXPECT_EQ(o.auth, AuthMethod::ScramSha256); }},
      {{"d", "--auth-local", "peer", "--auth-host", "MD5"}, {},
       [](const Opt& o) {
         // The per-connection methods are set independently, and auth keeps its Trust default.
         EXPECT_EQ(o.auth_local, AuthMethod::Peer);
         EXPECT_EQ(o.auth_host, AuthMethod::Md5);
         EXPECT_EQ(o.auth, AuthMethod::Trust);
       }},
      {{"d", "-k", "true"}, {}, [](const Opt& o) { EXPECT_TRUE(o.data_checksums); }},
      {{"d", "-ktrue"}, {}, [](const Opt& o) { EXPECT_TRUE(o.data_checksums); }},
      {{"d", "--data-checksums=false"}, {}, [](const Opt& o) { EXPECT_FALSE(o.data_checksums); }},
      {{"d", "--wal_segsize", "1024"}, {}, [](const Opt& o) { EXPECT_EQ(o.wal_seg_size_mb, 1024u); }},
      {{"d", "--wal_segsize=3"}, {}, [](const Opt& o) { EXPECT_EQ(o.wal_seg_size_mb, 3u); }},
      {{"d", "-E", "iso-8859-5"}, {}, [](const Opt& o) { EXPECT_EQ(o.encoding, encoding::Encoding::Iso8859_5); }},
      {{"d", "--locale-provider", "ICU", "--icu-locale", "und"}, {},
       [](const Opt& o) {
         EXPECT_EQ(o.locale_provider, LocaleProvider::Icu);
         EXPECT_EQ(o.icu_locale, "und");
       }},
      {{"d", "-nNgdsSW"}, {},
       [](const Opt& o) {
         // Each letter of the bundle "-nNgdsSW" sets its own flag.
         EXPECT_TRUE(o.no_clean && o.no_sync && o.allow_group_access && o.debug && o.show && o.sync_only &&
                     o.pwprompt);
       }},
      {{"-nD", "/a"}, {},
       [](const Opt& o) {
         // In "-nD /a" the value-taking flag at the end of the bundle consumes the next argument.
         EXPECT_TRUE(o.no_clean);
         EXPECT_EQ(*o.orvik_data, "/a");
       }},
      {{"d", "--locale", "", "--lc-ctype", "ru_RU.UTF-8", "--lc-messages=C", "-T", "english", "-U", "pg"}, {},
       [](const Opt& o) {
         // An empty --locale is kept as a present empty string, distinct from an unset locale.
         EXPECT_EQ(o.locale, "");
         EXPECT_EQ(o.locale_config.lc_ctype, "ru_RU.UTF-8");
         EXPECT_EQ(o.locale_config.lc_messages, "C");
         EXPECT_EQ(o.text_search_config, "english");
         EXPECT_EQ(o.username, "pg");
       }},
      {{"d", "--no-locale", "--pwfile", "/p", "-X", "/w", "-L", "share"}, {},
       [](const Opt& o) {
         EXPECT_TRUE(o.locale_config.no_locale);
         EXPECT_EQ(o.pwfile, "/p");
         EXPECT_EQ(o.wal_dir, "/w");
         EXPECT_EQ(o.share_dir, "share");
       }},
      // Paths are bytes; they need not be UTF-8.
      {{"d\xff"}, {}, [](const Opt& o) { EXPECT_EQ(o.get_data_dir().native(), "d\xff"); }},
  };
  // Every row is parsed, and a rejected row does not stop the others.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    auto outcome = parse(c.args, c.pgdata);
    // A rejection is reported with its standard-error text so the cause shows in the failure.
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
      ADD_FAILURE() << "rejected: " << exit->err;
      continue;
    }
    c.check(std::get<Opt>(outcome));
  }
}

// Every rejected line yields status 1, nothing on standard output, and the exact error line plus
// usage tail on standard error.
TEST(CliParser, RejectedCommandLinesEndWithStatusOneOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> pgdata;
    std::string error_line;
  };
  // Rows show that catalog messages wrap values in U+2068/U+2069 marks; that -k needs an explicit
  // lowercase true or false and will not take a following option as its value; that an empty
  // PGDATA counts as none; that a conflict names the later argument first; that flags refuse
  // values and repeats, even through short and long forms; and that a username, unlike a path,
  // must be UTF-8.
  const Case cases[] = {
      {{"d", "-E", "xyz"}, {}, "invalid value 'xyz' for '--encoding <ENCODING>': Unknown encoding \"\u2068xyz\u2069\"."},
      {{"d", "-E", "Latin1"}, {},
       "invalid value 'Latin1' for '--encoding <ENCODING>': Unknown encoding \"\u2068Latin1\u2069\"."},
      {{"d", "-A", "Kerberos"}, {},
       "invalid value 'Kerberos' for '--auth <METHOD>': '\u2068Kerberos\u2069' is not a valid value for AuthMethod."},
      {{"d", "--auth-host=x"}, {},
       "invalid value 'x' for '--auth-host <METHOD>': '\u2068x\u2069' is not a valid value for AuthMethod."},
      {{"d", "--locale-provider", "glibc"}, {},
       "invalid value 'glibc' for '--locale-provider <PROVIDER>': '\u2068glibc\u2069' is not a valid value for "
       "locale provider."},
      {{"d", "--wal_segsize", "0"}, {},
       "invalid value '0' for '--wal_segsize <MEGABYTES>': Possible value should be in range \u20681\u2069 to "
       "\u20681024\u2069"},
      {{"d", "--wal_segsize", "1025"}, {},
       "invalid value '1025' for '--wal_segsize <MEGABYTES>': Possible value should be in range \u20681\u2069 to "
       "\u20681024\u2069"},
      {{"d", "--wal_segsize", "16m"}, {},
       "invalid value '16m' for '--wal_segsize <MEGABYTES>': invalid digit found in string"},
      {{"d", "--wal_segsize="}, {},
       "invalid value '' for '--wal_segsize <MEGABYTES>': cannot parse integer from empty string"},
      {{"d", "--wal_segsize", "99999999999"}, {},
       "invalid value '99999999999' for '--wal_segsize <MEGABYTES>': number too large to fit in target type"},
      {{"d", "-k", "yes"}, {},
       "invalid value 'yes' for '--data-checksums <true|false>': provided string was not `true` or `false`"},
      {{"d", "-k", "TRUE"}, {},
       "invalid value 'TRUE' for '--data-checksums <true|false>': provided string was not `true` or `false`"},
      {{"d", "-k"}, {}, "a value is required for '--data-checksums <true|false>' but none was supplied"},
      {{"-k", "-D", "d"}, {}, "a value is required for '--data-checksums <true|false>' but none was supplied"},
      {{"-D"}, {}, "a value is required for '--data-dir <data-dir>' but none was supplied"},
      {{"-D", "/a", "/b"}, {}, "the argument '[DATA_DIR]' cannot be used with '--data-dir <data-dir>'"},
      {{"/b", "--pgdata=/a"}, "/env", "the argument '--data-dir <data-dir>' cannot be used with '[DATA_DIR]'"},
      {{}, {}, "no data directory given: pass [DATA_DIR] or --data-dir, or set PGDATA"},
      {{"-n"}, "", "no data directory given: pass [DATA_DIR] or --data-dir, or set PGDATA"},
      {{"d", "--locale", "C", "--no-locale"}, {}, "the argument '--no-locale' cannot be used with '--locale <LOCALE>'"},
      {{"d", "--pwfile", "f", "-W"}, {}, "the argument '--pwprompt' cannot be used with '--pwfile <FILE>'"},
      {{"d", "-W", "--pwfile", "f"}, {}, "the argument '--pwfile <FILE>' cannot be used with '--pwprompt'"},
      {{"a", "b"}, {}, "unexpected argument 'b' found"},
      {{"d", "--bogus=1"}, {}, "unexpected argument '--bogus' found"},
      {{"d", "-q"}, {}, "unexpected argument '-q' found"},
      {{"d", "--wal-segsize", "16"}, {}, "unexpected argument '--wal-segsize' found"},
      {{"d", "--debug=yes"}, {}, "unexpected value 'yes' for '--debug' found; no more were expected"},
      {{"d", "-d", "--debug"}, {}, "the argument '--debug' cannot be used multiple times"},
      {{"d", "-U", "a", "--username=b"}, {}, "the argument '--username <NAME>' cannot be used multiple times"},
      {{"d", "-U", "x\xff"}, {}, "invalid value 'x\xff' for '--username <NAME>': invalid UTF-8 was detected"},
  };
  // Same trace setup as the accepted loop; here the outcome must be an Exit.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    auto outcome = parse(c.args, c.pgdata);
    auto* exit = std::get_if<cli::Exit>(&outcome);
    // ASSERT_NE ends the test at the first wrongly accepted line instead of dereferencing a null
    // pointer.
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->status, 1);
    EXPECT_EQ(exit->out, "");
    EXPECT_EQ(exit->err, "error: " + c.error_line + kUsageTail);
  }
}

// Both version spellings exit 0 and print only to standard output.
TEST(CliParser, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"--version", "-V"}) {
    auto outcome = parse({flag});
    auto* exit = std::get_if<cli::Exit>(&outcome);
    ASSERT_NE(exit, nullptr) << flag;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(exit->out, "orvik-bootstrap 1.5.2\n");
    EXPECT_EQ(exit->err, "");
  }
  // Help wins over a missing data directory, but not over an error before it.
  auto help = parse({"-h"});
  // "-h" alone has no data directory yet still yields an Exit with status 0 and the usage text.
  ASSERT_TRUE(std::holds_alternative<cli::Exit>(help));
  EXPECT_EQ(std::get<cli::Exit>(help).status, 0);
  EXPECT_TRUE(std::get<cli::Exit>(help).out.starts_with("Usage: orvik-bootstrap [OPTIONS] [DATA_DIR]\n"));
  // The invalid encoding comes before --help, so the line fails with status 1 instead of printing
  // help.
  auto late_help = parse({"-E", "xyz", "--help"});
  EXPECT_EQ(std::get<cli::Exit>(late_help).status, 1);
}

// Checks that the help text contains each option's description, then checks its layout.
TEST(CliParser, HelpShowsEveryOptionWithItsText) {
  auto outcome = parse({"--help"});
  const std::string& help = std::get<cli::Exit>(outcome).out;
  // Fragments with two leading and two trailing spaces pin the option column and the gap before
  // the description; the rest only need to appear somewhere.
  const char* lines[] = {
      "  -D, --data-dir <data-dir>  ",
      "Location for this database(cluster/instance/whatever) If data directory is not specified, the environment "
      "variable %PGDATA% is used",
      "--pgdata",
      "PGDATA",
      "  -E, --encoding <ENCODING>  ",
      "Default encoding for new databases [default: Utf8]",
      "Default locale for new Database",
      "Default locale for string sort order",
      "Default locale for chars functions",
      "Default locale for currency format",
      "Default locale for numeric format",
      "Default locale for date and time format",
      "Default locale for messages",
      "      --no-locale  ",
      "equivalent to --locale=C",
      "Default text search configuration",
      "Default authentication method for local connections [default: trust]",
      "Default authentication method for local-socket connections",
      "Default authentication method for local TCP/IP connections",
      "Use password prompt. Conflicts with link to pwfile",
      "Read password for the new superuser from file",
      "Database superuser name",
      "Generate lots of debugging output",
      "Show internal settings and exit",
      "Do not clean up after errors",
      "Do not wait for changes to be written safely to disk",
      "Only sync data directory",
      "Location for the write-ahead log directory By default it will placed in DB directory [default: ./pg_wal]",
      "Location of installation files \"/share dir\" By default it is assumed files are located next to bootstrap "
      "binary [default: ../share]",
      "      --wal_segsize <MEGABYTES>  ",
      "Size of WAL segments, in megabytes [default: 16]",
      "  -k, --data-checksums <true|false>  ",
      "Use data page checksums [default: false]",
      "Sets up group access to Data Directory",
      "ICU locale ID for new databases",
      "Default locale provider for new databases {libc|icu} [default: libc]",
      "  [DATA_DIR]  ",
  };
  for (const char* line : lines) EXPECT_NE(help.find(line), std::string::npos) << line;
  // One line per option and the positional, aligned in one column.
  std::size_t rows = 0, column = std::string::npos;
  // Walks help line by line; a line starting with two spaces counts as an option row, and its
  // description starts at the first non-space after the first double space past the option name.
  for (std::size_t pos = 0; pos < help.size();) {
    std::size_t end = help.find('\n', pos);
    std::string_view line(help.data() + pos, end - pos);
    pos = end + 1;
    if (!line.starts_with("  ")) continue;
    ++rows;
    std::size_t gap = line.find("  ", line.find_first_not_of(' '));
    std::size_t text = line.find_first_not_of(' ', gap);
    // The first row fixes the column. For example, in "  -D, --data-dir <data-dir>  Location...",
    // text begins right after the gap following "<data-dir>", and every other row must match it.
    if (column == std::string::npos) column = text;
    EXPECT_EQ(text, column) << line;
  }
  // The row count must equal the option table size plus one for [DATA_DIR]. Any description
  // wrapped onto an indented continuation line would count as an extra row.
  EXPECT_EQ(rows, cli::options().size() + 1);
}

// Calls the segment-size validator directly. It accepts a leading '+', rejects '-', a leading
// space and the empty string, and allows 1 to 1024 inclusive.
TEST(CliValueChecks, SegmentSizeValidator) {
  testing_support::install_logger_and_catalogs();
  struct Case { const char* in; std::optional<std::uint32_t> value; const char* text; };
  const Case cases[] = {
      {"1", 1u, nullptr},
      {"1024", 1024u, nullptr},
      {"+64", 64u, nullptr},
      {"3", 3u, nullptr},  // not a power of two: validation's business
      {"0", std::nullopt, "Possible value should be in range \u20681\u2069 to \u20681024\u2069"},
      {"1025", std::nullopt, "Possible value should be in range \u20681\u2069 to \u20681024\u2069"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {" 16", std::nullopt, "invalid digit found in string"},
      {"", std::nullopt, "cannot parse integer from empty string"},
  };
  for (const auto& c : cases) {
    auto r = cli::validator_1_to_1024(c.in);
    // An accepted input must produce the exact number; a rejected one must produce the exact
    // message, range errors differing from parse errors.
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().display(), c.text) << c.in;
    }
  }
}

}  // namespace
}  // namespace orvik_bootstrap
