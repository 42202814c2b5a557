// The program directory, the environment defaults, the version in three parts
// and the start hint.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "bootstrap/install/library.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/tests/unit/install_test_support.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik_bootstrap;
using namespace orvik_bootstrap::install_testing;

// This is the canonical directory of this binary, which path_utils must report as the current
// directory.
fs::path program_dir() { return fs::canonical("/proc/self/exe").parent_path(); }

std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Puts the variable back as it was when the test ends.
class EnvRestore {
 public:
  // The value is saved at construction. A variable that was unset is put back by unsetting it, not
  // by setting it empty.
  explicit EnvRestore(const char* name) : name_(name), saved_(getenv_opt(name)) {}
  ~EnvRestore() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The working directory for one scope.
class Chdir {
 public:
  // The old working directory is saved before changing, and the destructor returns to it even when
  // an assertion ends the test early.
  explicit Chdir(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~Chdir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// The working directory is moved elsewhere first, so a result equal to program_dir cannot have
// come from the working directory.
TEST(ProgramDirectory, IsTheCanonicalDirectoryOfTheExecutableNotTheWorkingOne) {
  english_messages_and_logger();
  testsupport::TempDir elsewhere;
  Chdir cd(elsewhere.path());
  auto dir = path_utils::get_current_dir();
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ(*dir, program_dir());
}

TEST(ProgramDirectory, MakeAbsolutePathJoinsAndResolves) {
  english_messages_and_logger();
  testsupport::TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  struct Case {
    fs::path in;
    fs::path out;
  };
  // Relative paths are joined to the program directory and resolved, e.g. "../" gives its parent.
  // In the link case the symlink is resolved too, which is why the expected side uses the
  // canonical temporary path.
  const Case cases[] = {
      {".", program_dir()},
      {"../", program_dir().parent_path()},
      {"./../" / program_dir().filename(), program_dir()},
      {tmp.path() / "link", fs::canonical(tmp.path()) / "real"},  // an absolute path replaces the directory
  };
  for (const Case& c : cases) {
    auto r = path_utils::make_absolute_path(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().display();
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // A path that does not exist fails as an IOError naming the joined path, because resolving it
  // needs the file to be there.
  auto missing = path_utils::make_absolute_path("no-such-share");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<error::IOError>());
  EXPECT_EQ(missing.error().display(), "Could not access \"" + isolated((program_dir() / "no-such-share").string()) +
                                           "\": " + isolated("No such file or directory (os error 2)"));
}

TEST(ProgramDirectory, PathInfoShowsThePathLossily) {
  english_messages_and_logger();
  // \xff is not valid UTF-8, so the shown path has U+FFFD in its place.
  EXPECT_EQ(path_utils::make_path_info("info_remove_orvikdata", "/srv/d\xff"),
            "Removing data directory \"" + isolated("/srv/d\uFFFD") + "\"");
  ::testing::internal::CaptureStdout();
  // This prints the same kind of message, followed by a newline, on standard output.
  path_utils::print_path_info("warning_nocleanup_waldir", "/srv/wal");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "WAL directory \"" + isolated("/srv/wal") + "\" not removed at user's request\n");
}

TEST(Sysconfdir, SetOnlyWhenUnsetEmptyOrNotUtf8) {
  english_messages_and_logger();
  EnvRestore restore("PGSYSCONFDIR");
  const std::string derived = (program_dir() / "../etc").string();
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  // Only an unset, empty or non-UTF-8 value is replaced by the program directory's ../etc. Any
  // other value stays, even a relative or missing one.
  const Case cases[] = {
      {std::nullopt, derived},
      {"", derived},
      {"/etc/\xff\xfe", derived},
      {"/no/such/dir", "/no/such/dir"},  // kept even when it does not exist
      {"relative/etc", "relative/etc"},
  };
  for (const Case& c : cases) {
    if (c.before) ::setenv("PGSYSCONFDIR", c.before->c_str(), 1);
    else ::unsetenv("PGSYSCONFDIR");
    auto r = library::set_locale_orvikservice();
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(getenv_opt("PGSYSCONFDIR"), c.after) << c.before.value_or("(unset)");
  }
}

TEST(DataDirectory, SetupOrvikdataNeedsAnExistingDirectory) {
  english_messages_and_logger();
  EnvRestore restore("PGDATA");
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path() / "data";
  fs::create_directory(dir);
  fs::create_directory_symlink(dir, tmp.path() / "link");
  std::ofstream(tmp.path() / "file") << "x";
  fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");

  // A link to a directory is accepted and stored as given, not resolved.
  for (const fs::path& good : {dir, tmp.path() / "link"}) {
    ::unsetenv("PGDATA");
    auto r = library::setup_orvikdata(good);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(getenv_opt("PGDATA"), good.string());
  }
  // A regular file, a missing path and a dangling link all fail, and PGDATA keeps the value it had
  // before the call.
  for (const fs::path& bad : {tmp.path() / "file", tmp.path() / "missing", tmp.path() / "dangling"}) {
    ::setenv("PGDATA", "before", 1);
    auto r = library::setup_orvikdata(bad);
    ASSERT_FALSE(r) << bad;
    ASSERT_TRUE(r.error().is<error::Runtime>());
    EXPECT_EQ(r.error().display(), "Could not access directory " + bad.string());
    EXPECT_EQ(getenv_opt("PGDATA"), "before");
  }
}

TEST(InfoVersion, ThreePartsPadded) {
  // Without an argument, the built-in version is used.
  auto fixed = library::get_info_version();
  ASSERT_TRUE(fixed);
  EXPECT_EQ(*fixed, "15.10.0000");

  struct Case {
    const char* version;
    std::string out;
  };
  // The first two parts are padded to two digits and the third to four, while a longer part is
  // kept whole. A missing third part becomes 0000, and a fourth part such as rc1 is appended
  // without its dot.
  const Case good[] = {
      {"15.10", "15.10.0000"},
      {"9.6.3", "09.06.0003"},
      {"15.10.12345", "15.10.12345"},
      {"15.10.2.rc1", "15.10.0002rc1"},
  };
  for (const Case& c : good) {
    auto r = library::get_info_version(c.version);
    ASSERT_TRUE(r) << c.version << ": " << r.error().display();
    EXPECT_EQ(*r, c.out);
  }
  // The errors are the parser's own texts. "15" has no minor part and leaves an empty string to
  // parse, and 99999999999 overflows.
  const Case bad[] = {
      {"15", "cannot parse integer from empty string"},
      {"15.x", "invalid digit found in string"},
      {"15.10.-1", "invalid digit found in string"},
      {"15.99999999999", "number too large to fit in target type"},
  };
  for (const Case& c : bad) {
    auto r = library::get_info_version(c.version);
    ASSERT_FALSE(r) << c.version;
    ASSERT_TRUE(r.error().is<error::Parse>());
    EXPECT_EQ(r.error().display(), c.out);
  }
}

TEST(StartHint, NamesTheControlProgramNextToThisOne) {
  english_messages_and_logger();
  // The data directory goes into the hint as given, space included, without quoting.
  auto hint = library::generate_start_help("/srv/my data");
  ASSERT_TRUE(hint) << hint.error().display();
  EXPECT_EQ(*hint, "Success. You can now start the database server using:\n" +
                       isolated((program_dir() / "orvik_ctl").string() + " -D /srv/my data -l logfile start"));
}

}  // namespace
