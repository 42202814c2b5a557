/*
 * Runs the staged orvik_bootstrap program as a child process and checks its exit code, stdout and
 * stderr byte for byte, along with the working directory staying empty. Command-line parser
 * rejections exit 1 on stderr with a usage footer. Validation failures exit 255 with the message
 * on stdout, and --version, --help and --show exit 0. Every run goes through run_in, which
 * defaults to LC_ALL=C and unsets PGDATA. Tests whose outcome depends on running as the operating
 * system's root skip themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// ORVIK_STAGE_DIR must be a string-literal macro from the build; adjacent literals join into the
// program path.
const char* const kProgram = ORVIK_STAGE_DIR "/bin/orvik_bootstrap";

// The program prints this first on stdout whenever -n is given.
const std::string kNoClean = "Running in no-clean mode.  Mistakes will not be cleaned up.\n";

// Runs the staged program in `cwd` with English messages and without PGDATA.
testsupport::RunResult run_in(const fs::path& cwd, std::vector<std::string> args,
                              std::map<std::string, std::optional<std::string>> env = {}) {
  args.insert(args.begin(), kProgram);
  // try_emplace sets each key only when the caller's env lacks it, so a test can pass LANG or
  // PGDATA of its own; nullopt stands for an unset variable.
  env.try_emplace("LC_ALL", "C");
  env.try_emplace("LANG", std::nullopt);
  env.try_emplace("PGDATA", std::nullopt);
  // Each run is given 120 seconds.
  return testsupport::run({.argv = args, .env = env, .cwd = cwd, .timeout = std::chrono::seconds(120)});
}

bool is_empty_dir(const fs::path& dir) {
  std::error_code ec;
  // An error, such as a missing directory, counts as not empty.
  return fs::is_empty(dir, ec) && !ec;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  // Used only for SCOPED_TRACE labels; each argument gets a trailing space.
  for (const auto& a : args) s += a + " ";
  return s;
}

TEST(ProgramCommandLine, VersionAndHelp) {
  testsupport::TempDir dir;
  for (const char* flag : {"--version", "-V"}) {
    auto r = run_in(dir.path(), {flag});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "orvik-bootstrap 1.5.2\n");
    EXPECT_EQ(r.err, "");
  }
  auto help = run_in(dir.path(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: orvik-bootstrap [OPTIONS] [DATA_DIR]\n")) << help.out;
  EXPECT_NE(help.out.find("Size of WAL segments, in megabytes"), std::string::npos);
  // Not even --help may leave anything in the working directory.
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

TEST(ProgramCommandLine, RejectedCommandLinesExitOneAndCreateNothing) {
  struct Case { std::vector<std::string> args; std::string error_line; };
  const Case cases[] = {
      {{"-E", "klingon", "d"}, "invalid value 'klingon' for '--encoding <ENCODING>': Unknown encoding \"\u2068klingon\u2069\"."},
      {{"-A", "kerberos", "d"},
       "invalid value 'kerberos' for '--auth <METHOD>': '\u2068kerberos\u2069' is not a valid value for AuthMethod."},
      {{"--locale-provider", "glibc", "d"},
       "invalid value 'glibc' for '--locale-provider <PROVIDER>': '\u2068glibc\u2069' is not a valid value for "
       "locale provider."},
      {{"--wal_segsize", "0", "d"},
       "invalid value '0' for '--wal_segsize <MEGABYTES>': Possible value should be in range \u20681\u2069 to "
       "\u20681024\u2069"},
      {{"--wal_segsize", "2048", "d"},
       "invalid value '2048' for '--wal_segsize <MEGABYTES>': Possible value should be in range \u20681\u2069 to "
       "\u20681024\u2069"},
      {{"--wal_segsize", "1x", "d"}, "invalid value '1x' for '--wal_segsize <MEGABYTES>': invalid digit found in string"},
      {{"-k", "yes", "d"},
       "invalid value 'yes' for '--data-checksums <true|false>': provided string was not `true` or `false`"},
      {{"d", "-k"}, "a value is required for '--data-checksums <true|false>' but none was supplied"},
      {{"-D", "d", "e"}, "the argument '[DATA_DIR]' cannot be used with '--data-dir <data-dir>'"},
      {{"--locale", "C", "--no-locale", "d"}, "the argument '--no-locale' cannot be used with '--locale <LOCALE>'"},
      {{}, "no data directory given: pass [DATA_DIR] or --data-dir, or set PGDATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    testsupport::TempDir dir;
    // With no arguments there is no data directory at all, because run_in has unset PGDATA.
    auto r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Each rejection is the error line, a blank line, the usage line and a hint to try --help.
    EXPECT_EQ(r.err, "error: " + c.error_line +
                         "\n\nUsage: orvik-bootstrap [OPTIONS] [DATA_DIR]\n\nFor more information, try '--help'.\n");
    EXPECT_TRUE(is_empty_dir(dir.path()));
  }
}

// Readable text holding a closing parenthesis and a line break before a second insert statement;
// it must be refused by its characters like any other ICU name.
const std::string kInjectedIcu =
    "und _null_ _null_ )\ninsert ( 4242 injected 10 6 i f t -1 0 1 1663 'C.UTF-8' 'C.UTF-8' und";

// The value appears inside isolate marks exactly as given, line break included.
std::string not_icu(const std::string& value) {
  return "--icu-locale \"\u2068" + value +
         "\u2069\" is not a valid ICU locale name.\nAn ICU locale name consists only of letters, digits and the "
         "characters \"-\", \"_\", \"@\", \"=\", \";\" and \".\", as in \"de-DE\" or \"de@collation=phonebook\".\n";
}

TEST(ProgramValidation, FailuresExit255WithTheCatalogTextAndCreateNothing) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused before the user-name and ICU checks";
  struct Case { std::vector<std::string> args; std::string out; };
  // Checks made after parsing. -A alone is reported for local connections. A segment size of 3
  // passes the parser's 1 to 1024 range but fails the power-of-two check. An empty --icu-locale=
  // counts as none given. No file named pw exists in the working directory, yet the reserved names
  // are what is refused, so the name check comes before the password file is read.
  const Case cases[] = {
      {{"-A", "md5", "d"}, "Must specify a password for the superuser to enable \u2068local\u2069 authentication\n"},
      {{"--auth-local", "ident", "d"}, "Invalid authentication method \u2068ident\u2069 for \u2068local\u2069 connections\n"},
      {{"--auth-host", "peer", "d"}, "Invalid authentication method \u2068peer\u2069 for \u2068host\u2069 connections\n"},
      {{"-n", "--auth-host", "scram-sha-256", "d"},
       kNoClean + "Must specify a password for the superuser to enable \u2068host\u2069 authentication\n"},
      {{"--wal_segsize", "3", "d"}, "argument of --wal-segsize must be a power of 2 between 1 and 1024\n"},
      {{"-U", "pg_admin", "d"},
       "Superuser name \"\u2068pg_admin\u2069\" is disallowed; role names cannot begin with \"\u2068pg_\u2069\"\n"},
      {{"--icu-locale", "und", "d"}, "--icu-locale cannot be specified unless locale provider \"icu\" is chosen\n"},
      {{"--locale-provider", "icu", "d"}, "ICU locale must be specified\n"},
      {{"--locale-provider", "icu", "--icu-locale=", "d"}, "ICU locale must be specified\n"},
      // Values that once reached the bootstrap script as they stood.
      {{"--locale-provider", "icu", "--icu-locale", kInjectedIcu, "d"}, not_icu(kInjectedIcu)},
      {{"--locale-provider", "icu", "--icu-locale", "en'US", "d"}, not_icu("en'US")},
      {{"--locale-provider", "icu", "--icu-locale", "de\nx", "d"}, not_icu("de\nx")},
      // Names the server refuses, the first two at the statement that sets the password.
      {{"-U", "none", "-A", "md5", "--pwfile", "pw", "d"},
       "Superuser name \"\u2068none\u2069\" is disallowed; the server reserves it\n"},
      {{"-U", "public", "-A", "md5", "--pwfile", "pw", "d"},
       "Superuser name \"\u2068public\u2069\" is disallowed; the server reserves it\n"},
      {{"-U", "O'Neil \\x", "d"},
       "Superuser name \"\u2068O'Neil \\x\u2069\" is disallowed; it must not contain a line break, any of the "
       "characters \" $ ' \\ or any of -- /* */\n"},
      {{"-U", std::string(64, 'u'), "d"},
       "Superuser name \"\u2068" + std::string(64, 'u') + "\u2069\" is disallowed; it must not be longer than 63 bytes\n"},
      {{"-L", "/nonexistent/share", "d"},
       "Could not access \"\u2068/nonexistent/share\u2069\": \u2068No such file or directory (os error 2)\u2069\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    testsupport::TempDir dir;
    auto r = run_in(dir.path(), c.args);
    // Unlike parser rejections, validation failures exit 255.
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_empty_dir(dir.path()));
  }
}

TEST(ProgramValidation, RootIsRefusedEvenWithAUserName) {
  if (!testsupport::running_as_root()) GTEST_SKIP() << "needs the superuser of the operating system";
  testsupport::TempDir dir;
  // Root is refused whatever -U names.
  auto r = run_in(dir.path(), {"-U", "postgres", "d"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out,
            "Please log in (using, e.g., \"su\") as the (unprivileged) user that will own the server process.\n");
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

TEST(ProgramValidation, RussianMessagesUnderARussianLang) {
  testsupport::TempDir dir;
  // LC_ALL is unset so that LANG decides the language.
  auto r = run_in(dir.path(), {"-A", "md5", "d"}, {{"LC_ALL", std::nullopt}, {"LANG", "ru_RU.UTF-8"}});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "");
  // The isolate marks around the inserted value stay in the translated text.
  EXPECT_NE(r.out.find("\u2068local\u2069"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\u043f\u0430\u0440\u043e\u043b"), std::string::npos) << r.out;  // "парол"
  EXPECT_EQ(r.out.find("Must specify"), std::string::npos) << r.out;
  EXPECT_TRUE(is_empty_dir(dir.path()));

  auto icu = run_in(dir.path(), {"--locale-provider", "icu", "--icu-locale", "en'US", "d"},
                    {{"LC_ALL", std::nullopt}, {"LANG", "ru_RU.UTF-8"}});
  EXPECT_EQ(icu.exit_code, 255);
  EXPECT_TRUE(icu.out.starts_with("--icu-locale \"\u2068en'US\u2069\" не является допустимым именем локали ICU.\n"))
      << icu.out;
  EXPECT_TRUE(is_empty_dir(dir.path()));

  // The parser's own frame stays English; the value's rejection text is Russian.
  auto bad = run_in(dir.path(), {"-E", "klingon", "d"}, {{"LC_ALL", std::nullopt}, {"LANG", "ru_RU.UTF-8"}});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.err.starts_with("error: invalid value 'klingon' for '--encoding <ENCODING>': ")) << bad.err;
  EXPECT_EQ(bad.err.find("Unknown encoding"), std::string::npos) << bad.err;
}

// --sync-only names the directory it was given in its error, which shows which
// of the command line and PGDATA was used.
TEST(ProgramDataDirectory, CommandLineWinsOverPgdata) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  testsupport::TempDir dir;
  // Neither directory is created; -S only reports that it cannot access the one it used.
  const std::string env_dir = (dir.path() / "from-env").string();
  const std::string arg_dir = (dir.path() / "from-args").string();
  struct Case { std::vector<std::string> args; std::string used; };
  // A positional argument, -D, and neither, in which case PGDATA applies.
  const Case cases[] = {
      {{"-S", arg_dir}, arg_dir},
      {{"-S", "-D", arg_dir}, arg_dir},
      {{"-S"}, env_dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    // The PGDATA given here survives run_in, which only fills in absent keys.
    auto r = run_in(dir.path(), c.args, {{"PGDATA", env_dir}});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(r.out.ends_with("Could not access directory " + c.used + "\n")) << r.out;
  }
  // Checked once after all three runs, since they share one directory.
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

TEST(ProgramDriver, ShowListsTheSettingsAndCreatesNothing) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  testsupport::TempDir dir;
  // An absolute data path, so the printed ORVIK_DATA line can be matched exactly.
  const std::string data = (dir.path() / "d").string();
  auto r = run_in(dir.path(), {"--show", data});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nORVIK_DATA=" + data + "\n"), std::string::npos) << r.out;
  // The guard's empty line ends the output.
  EXPECT_TRUE(r.out.ends_with("\n\n")) << r.out;
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

TEST(ProgramDriver, PasswordIsReadBeforeAnythingIsCreated) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  testsupport::TempDir dir;
  const fs::path missing = dir.path() / "missing";
  // -A md5 makes the password needed, and the missing file must be reported before the data
  // directory d is made.
  auto r = run_in(dir.path(), {"--pwfile", missing.string(), "-A", "md5", "d"});
  EXPECT_EQ(r.exit_code, 255);
  // The guard's empty line comes before the error line, which names the file.
  EXPECT_TRUE(r.out.ends_with("\n\nCould not open file \"\u2068" + missing.string() +
                              "\u2069\" for reading: \u2068No such file or directory (os error 2)\u2069\n"))
      << r.out;
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

// A password file is read up to a bound far above any password: a file that
// never ends, or a longer first line, is refused at once.
TEST(ProgramDriver, OverlongPasswordFilesAreRefused) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  testsupport::TempDir pw;
  const fs::path long_line = pw.path() / "long";
  // One byte over the 1048576-byte bound before the line break.
  testsupport::write_file(long_line, std::string((1 << 20) + 1, 'x') + "\n");
  // /dev/zero never ends and never yields a line break, so only a read bound stops it.
  for (const fs::path& file : {fs::path("/dev/zero"), long_line}) {
    SCOPED_TRACE(file.string());
    testsupport::TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    auto r = run_in(dir.path(), {"--pwfile", file.string(), "-A", "md5", "d"});
    // Thirty seconds shows that the program stopped at the bound instead of reading on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(r.exit_code, 255) << r.err;
    EXPECT_TRUE(r.out.ends_with("\n\nThe first line of the password file \"\u2068" + file.string() +
                                "\u2069\" is longer than \u20681048576\u2069 bytes.\n"))
        << r.out.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_empty_dir(dir.path()));
  }
}

// System errors name the path they concern.
TEST(ProgramDriver, SystemErrorsNameThePath) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root may go everywhere";
  testsupport::TempDir dir;
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  // Mode 0 bars entering locked, so data below it cannot be reached.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const fs::path data = locked / "data";
  auto r = run_in(dir.path(), {"-N", data.string()});
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(r.out.ends_with("\n\nCould not access \"\u2068" + data.string() +
                              "\u2069\": \u2068Permission denied (os error 13)\u2069\n"))
      << r.out;
  EXPECT_TRUE(is_empty_dir(locked));
}

// A password that would lock everyone out, or that the server would stop at and
// show, is refused after it is read and before anything is created.
TEST(ProgramDriver, UnusablePasswordsAreRefusedBeforeAnythingIsCreated) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  struct Case { std::string file; std::vector<std::string> args; std::string error; };
  // An empty file and a file with only a line break both count as no password. The NUL cases are
  // built with an explicit length, since a literal would stop at the NUL. The last case is refused
  // even though no -A option is given.
  const Case cases[] = {
      {"", {"-A", "scram-sha-256"}, "Must specify a password for the superuser to enable \u2068local\u2069 authentication"},
      {"\n", {"--auth-host", "md5"}, "Must specify a password for the superuser to enable \u2068host\u2069 authentication"},
      {std::string("zq\0xv9\n", 6), {"-A", "md5"}, "The superuser password must not contain a NUL byte."},
      {std::string("zq\0xv9", 5), {}, "The superuser password must not contain a NUL byte."},
  };
  for (const auto& c : cases) {
    // The trace shows the size instead of the contents, which may hold a NUL.
    SCOPED_TRACE(joined(c.args) + "file of " + std::to_string(c.file.size()) + " bytes");
    testsupport::TempDir dir;
    testsupport::TempDir pw;
    testsupport::write_file(pw.path() / "pw", c.file);
    std::vector<std::string> args = c.args;
    // --pwfile and the data directory d come after the case's own options.
    args.insert(args.end(), {"--pwfile", (pw.path() / "pw").string(), "d"});
    auto r = run_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, 255);
    // The guard's empty line comes before the error line.
    EXPECT_TRUE(r.out.ends_with("\n\n" + c.error + "\n")) << r.out;
    // No part of the password may be echoed in the message.
    EXPECT_EQ(r.out.find("zq"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("xv9"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_empty_dir(dir.path()));
  }
}

// --no-locale is --locale=C: every category without an option of its own is C,
// whatever the environment says, and so is the text search configuration's choice.
TEST(ProgramDriver, NoLocaleGivesCWhateverTheEnvironment) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  testsupport::TempDir dir;
  // LANG asks for German and LC_ALL is unset, yet only TIME, set by its own option, differs from
  // C.
  auto r = run_in(dir.path(), {"--show", "--no-locale", "--lc-time", "C.UTF-8", "d"},
                  {{"LC_ALL", std::nullopt}, {"LANG", "de_DE.UTF-8"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // english is the text search configuration expected once the locale is C.
  EXPECT_NE(r.out.find("The database cluster will be initialized with locales\n"
                       "COLLATE:  \u2068C\u2069\nCTYPE:    \u2068C\u2069\nMESSAGES: \u2068C\u2069\n"
                       "MONETARY: \u2068C\u2069\nNUMERIC:  \u2068C\u2069\nTIME:     \u2068C.UTF-8\u2069\n"
                       "The default text search configuration will be set to \"\u2068english\u2069\".\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

// A WAL directory that is the data directory or lies inside it, and a data
// directory inside the WAL directory, are refused before anything is made;
// links count where they lead.
TEST(ProgramValidation, WalDirectoryInsideTheDataDirectoryOrAroundIt) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root is refused";
  const std::string advice =
      "\nChoose a WAL directory outside the data directory, or leave out -X to keep the WAL in its pg_wal "
      "subdirectory.\n";
  // Puts a path in quotes and isolate marks, as the messages do.
  auto in = [](const std::string& p) { return "\"\u2068" + p + "\u2069\""; };
  testsupport::TempDir dir;
  // The arguments are built from the canonical base, so no case's paths pass through a link except
  // the one made on purpose.
  const std::string base = fs::canonical(dir.path()).string();
  const std::string data = base + "/data";
  fs::create_directory(base + "/empty");
  // link leads to empty, which the last case uses as the data directory.
  fs::create_directory_symlink(base + "/empty", base + "/link");
  struct Case { std::vector<std::string> args; std::string out; };
  // A relative -X is shown joined to the data directory, and pg_wal is allowed only as itself, not
  // anything below it. The last case is refused because link/pg_xact leads inside empty, though
  // its written path does not.
  const Case cases[] = {
      {{"-X", data + "/pg_snapshots", data},
       "The WAL directory " + in(data + "/pg_snapshots") + " lies inside the data directory " + in(data) + "."},
      {{"-X", "global", data},
       "The WAL directory " + in(data + "/global") + " lies inside the data directory " + in(data) + "."},
      {{"-X", "pg_wal/sub", data},
       "The WAL directory " + in(data + "/pg_wal/sub") + " lies inside the data directory " + in(data) + "."},
      {{"-X", data, data}, "The WAL directory " + in(data) + " is the data directory " + in(data) + "."},
      {{"-X", ".", data}, "The WAL directory " + in(data + "/.") + " is the data directory " + in(data) + "."},
      {{"-X", base + "/wal", base + "/wal/data"},
       "The data directory " + in(base + "/wal/data") + " lies inside the WAL directory " + in(base + "/wal") + "."},
      {{"-X", base + "/link/pg_xact", base + "/empty"},
       "The WAL directory " + in(base + "/link/pg_xact") + " lies inside the data directory " + in(base + "/empty") +
           "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    auto r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, c.out + advice);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> left;
    // After each run only the two entries made above remain, and empty stays empty.
    for (const auto& entry : fs::directory_iterator(base)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"empty", "link"}));
    EXPECT_TRUE(is_empty_dir(base + "/empty"));
  }
}

}  // namespace
