/*
 * Tests the data-directory steps. check_dir classifies a path, set_permission changes permission
 * bits, and create_main_dirs creates or adopts the data and WAL directories, records what it did
 * in a clean::Clean guard and holds them through DirLock. create_subdirs and write_version_file
 * fill the directory. Each test works under its own temporary directory and sets the umask with
 * ScopedUmask where modes depend on it. Tests call set_success before a guard ends; the one test
 * that skips it shows that the guard then removes the WAL directory it created.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <variant>

#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/cleanup/clean.h"
#include "bootstrap/datadir/data_dirs.h"
#include "bootstrap/dir_lock.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {
namespace {

// Keeps the permission bits plus setuid, setgid and sticky (mask 07777) and drops the file type;
// stat follows links, so a link reports its target's mode.
unsigned mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets the process umask for a scope.
struct ScopedUmask {
  mode_t old;
  // umask returns the previous mask, and the destructor puts it back, so a test's umask does not
  // leak into later tests.
  explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
  ~ScopedUmask() { ::umask(old); }
};

// A relative WAL path is joined to the data directory, so "./pg_wal" becomes data/./pg_wal; an
// absolute path is used as given. With group set, the tests expect directory mode 0750 instead of
// 0700.
params::Opt opt_for(const fs::path& data, const fs::path& wal, bool group = false) {
  params::Opt opt;
  opt.set_data_dir(data);
  opt.wal_dir = wal.is_relative() ? data / wal : wal;
  opt.allow_group_access = group;
  return opt;
}

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::install_logger_and_catalogs(); }
  testsupport::TempDir tmp{"orvik-datadir"};
};

TEST_F(DataDirTest, CheckDirStates) {
  const fs::path root = tmp.path();
  fs::create_directory(root / "empty");
  fs::create_directories(root / "dot/.hidden");
  fs::create_directories(root / "mount/lost+found");
  fs::create_directory(root / "full");
  testsupport::write_file(root / "full/somefile", "x");
  testsupport::write_file(root / "file", "x");
  fs::create_symlink(root / "nowhere", root / "dangling");
  fs::create_directory_symlink(root / "empty", root / "link-to-empty");

  // The two link cases show that check_dir follows links: a link to nothing counts as Missing, and
  // a link to an empty directory counts as Empty.
  struct Case { const char* name; DirState state; };
  const Case cases[] = {
      {"missing", DirState::Missing}, {"empty", DirState::Empty},     {"dot", DirState::DotFile},
      {"mount", DirState::LostFound}, {"full", DirState::NotEmpty},   {"file", DirState::File},
      {"dangling", DirState::Missing}, {"link-to-empty", DirState::Empty},
  };
  for (const auto& c : cases) {
    auto state = check_dir(root / c.name);
    ASSERT_TRUE(state.has_value()) << c.name;
    EXPECT_EQ(*state, c.state) << c.name;
  }
}

// The 0755 permission bits are replaced by 0700, but the setgid bit 02000 stays, giving 02700.
TEST_F(DataDirTest, SetPermissionKeepsSpecialBits) {
  const fs::path dir = tmp.path() / "d";
  fs::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 02755), 0);
  ASSERT_TRUE(set_permission(dir, 0700).has_value());
  EXPECT_EQ(mode_of(dir), 02700u);
  auto missing = set_permission(tmp.path() / "none", 0700);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Could not access \"\u2068" + (tmp.path() / "none").string() +
                                           "\u2069\": \u2068No such file or directory (os error 2)\u2069");
  // Root may chmod any directory, so the refusal can only be produced as another user.
  if (geteuid() == 0) GTEST_SKIP() << "root may change any mode";
  // Someone else's directory: the system refuses, and the message says where.
  auto foreign = set_permission("/", 0700);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().display(),
            "Could not change permissions of \"\u2068/\u2069\": \u2068Operation not permitted (os error 1)\u2069");
}

// With umask 022 and group access, the data and WAL directories get 0750, while the missing
// parents a and a/b are made with the umask's 0755.
TEST_F(DataDirTest, CreatesDeepDataDirectoryAndDefaultWal) {
  ScopedUmask umask(022);
  const fs::path data = tmp.path() / "a/b/data";
  auto opt = opt_for(data, "./pg_wal", true);
  clean::Clean guard(false, data, opt.wal_dir);
  std::string out = testing_support::captured_stdout([&] { ASSERT_TRUE(create_main_dirs(opt, guard).has_value()); });
  guard.set_success();

  EXPECT_EQ(mode_of(data), 0750u);
  EXPECT_EQ(mode_of(data / "pg_wal"), 0750u);
  EXPECT_EQ(mode_of(tmp.path() / "a"), 0755u);  // parents keep the default mode
  EXPECT_TRUE(guard.data_dir_created);
  EXPECT_TRUE(guard.wal_dir_created);
  EXPECT_FALSE(guard.data_dir_existed || guard.wal_dir_existed);
  // The default WAL location inside the data directory is a plain directory, not a link.
  EXPECT_FALSE(fs::is_symlink(data / "pg_wal"));
  // Once both directories exist, both paths in opt are replaced by their canonical forms.
  EXPECT_EQ(opt.get_data_dir(), fs::canonical(data));
  EXPECT_EQ(opt.wal_dir, fs::canonical(data / "pg_wal"));
  // The progress line shows the data path as given, not its canonical form.
  EXPECT_NE(out.find("Creating directory \u2068" + data.string() + "\u2069 ...Ok\n"), std::string::npos) << out;
}

// Adopting an existing directory reached through a link: 02755 becomes 02700 with setgid kept, and
// the separate WAL directory is created with 0700 because group access is off. data/pg_wal becomes
// a link to the WAL directory's canonical path.
TEST_F(DataDirTest, AdoptsEmptyDirectoryAndLinksSeparateWal) {
  const fs::path real = tmp.path() / "real";
  fs::create_directory(real);
  ASSERT_EQ(::chmod(real.c_str(), 02755), 0);
  fs::create_directory_symlink(real, tmp.path() / "via-link");
  const fs::path wal = tmp.path() / "other/wal";

  auto opt = opt_for(tmp.path() / "via-link", wal);
  clean::Clean guard(false, opt.get_data_dir(), opt.wal_dir);
  std::string out = testing_support::captured_stdout([&] { ASSERT_TRUE(create_main_dirs(opt, guard).has_value()); });
  guard.set_success();

  EXPECT_TRUE(guard.data_dir_existed);
  EXPECT_TRUE(guard.wal_dir_created);
  EXPECT_EQ(mode_of(real), 02700u);
  EXPECT_EQ(mode_of(wal), 0700u);
  EXPECT_EQ(opt.get_data_dir(), fs::canonical(real));  // the link's target, not the link
  ASSERT_TRUE(fs::is_symlink(real / "pg_wal"));
  EXPECT_EQ(fs::read_symlink(real / "pg_wal"), fs::canonical(wal));
  // The message names the link as given, while opt ends up holding the link's target.
  EXPECT_NE(out.find("Fixing permissions on existing directory \u2068" + (tmp.path() / "via-link").string() +
                     "\u2069 ...\n"),
            std::string::npos)
      << out;
}

// Each path is one that check_dir rejects. The refusal comes before any chmod, so the mode stays
// as it was and neither data flag is set in the guard.
TEST_F(DataDirTest, RefusesOccupiedDirectoriesBeforeChangingThem) {
  const fs::path root = tmp.path();
  fs::create_directories(root / "dot/.hidden");
  fs::create_directories(root / "mount/lost+found");
  testsupport::write_file(root / "file", "x");
  struct Case { const char* name; const char* text_start; };
  const Case cases[] = {
      {"dot", "Directory \"\u2068"},
      {"mount", "Directory \"\u2068"},
      {"file", "File with name \"\u2068"},
  };
  // Indexed in step with cases: dot, then mount, then file.
  const char* tails[] = {"It contains a dot-prefixed/invisible file, perhaps due to it being a mount point.",
                         "It contains a lost+found directory, perhaps due to it being a mount point.",
                         "already exists."};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path data = root / cases[i].name;
    const unsigned before = mode_of(data);
    auto opt = opt_for(data, "./pg_wal");
    clean::Clean guard(false, data, opt.wal_dir);
    auto r = create_main_dirs(opt, guard);
    guard.set_success();
    ASSERT_FALSE(r.has_value()) << cases[i].name;
    EXPECT_TRUE(r.error().is<error::PathError>());
    const std::string text = r.error().display();
    EXPECT_TRUE(text.starts_with(cases[i].text_start)) << text;
    EXPECT_NE(text.find(tails[i]), std::string::npos) << text;
    EXPECT_FALSE(guard.data_dir_created || guard.data_dir_existed);
    EXPECT_EQ(mode_of(data), before);
  }
}

// The program name in the message comes from the running binary, which here is the test
// executable.
TEST_F(DataDirTest, NotEmptyNamesDirectoryTwiceAndProgram) {
  const fs::path data = tmp.path() / "full";
  fs::create_directory(data);
  testsupport::write_file(data / "somefile", "x");
  auto opt = opt_for(data, "./pg_wal");
  clean::Clean guard(false, data, opt.wal_dir);
  auto r = create_main_dirs(opt, guard);
  guard.set_success();
  ASSERT_FALSE(r.has_value());
  const std::string text = r.error().display();
  const std::string shown = "\"\u2068" + data.string() + "\u2069\"";
  EXPECT_TRUE(text.starts_with("Directory " + shown + " exists but is not empty.\n")) << text;
  EXPECT_NE(text.find("the directory " + shown + " or run "), std::string::npos) << text;
  EXPECT_NE(text.find("bootstrap_unit_tests"), std::string::npos) << text;  // the running program
}

// The data directory is created first. A non-empty WAL directory then fails the step, but
// data_dir_created stays set so that the guard can remove it.
TEST_F(DataDirTest, WalFailureKeepsDataFlagForTheGuard) {
  const fs::path data = tmp.path() / "data";
  const fs::path wal = tmp.path() / "wal";
  fs::create_directory(wal);
  testsupport::write_file(wal / "segment", "x");
  auto opt = opt_for(data, wal);
  clean::Clean guard(false, data, opt.wal_dir);
  auto r = create_main_dirs(opt, guard);
  guard.set_success();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("If you want to store the WAL there"), std::string::npos);
  EXPECT_TRUE(guard.data_dir_created);
  EXPECT_FALSE(guard.wal_dir_created || guard.wal_dir_existed);
  EXPECT_EQ(opt.get_data_dir(), data);  // paths stay as given until both exist
}

// A directory that another run holds is refused whatever it contains, is left
// as it is, and is not recorded in the guard.
TEST_F(DataDirTest, DirectoriesHeldByAnotherRunAreRefusedUntouched) {
  // Covers a held empty data directory, a held data directory that already has PG_VERSION, and a
  // held separate WAL directory.
  struct Case {
    const char* what;
    const char* held;      // the directory that another run holds: "data" or "wal"
    const char* contents;  // a file in it, or none
  };
  const Case cases[] = {
      {"empty data directory", "data", nullptr},
      {"data directory being filled", "data", "PG_VERSION"},
      {"separate WAL directory", "wal", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir{"orvik-held"};
    const fs::path data = dir.path() / "data", wal = dir.path() / "wal";
    const fs::path held = dir.path() / c.held;
    fs::create_directory(held);
    ASSERT_EQ(::chmod(held.c_str(), 0755), 0);
    if (c.contents) testsupport::write_file(held / c.contents, "15\n");
    // take yields either a DirLock or a Refusal; the case needs an actual lock held for the whole
    // iteration.
    auto other = DirLock::take(held);
    ASSERT_TRUE(other.has_value() && std::holds_alternative<DirLock>(*other));

    auto opt = opt_for(data, wal);
    std::optional<Result<void>> r;
    bool data_created = false, anything_else = false;
    // The guard is built and destroyed inside the capture, so output from its destruction is
    // captured too; its flags are copied out before it ends.
    const std::string out = testing_support::captured_stdout([&] {
      clean::Clean guard(false, data, wal);
      r = create_main_dirs(opt, guard);
      data_created = guard.data_dir_created;
      anything_else = guard.data_dir_existed || guard.wal_dir_created || guard.wal_dir_existed;
      guard.set_success();
    });
    ASSERT_FALSE(r->has_value());
    EXPECT_TRUE(r->error().is<error::PathError>());
    EXPECT_EQ(r->error().display(), "Directory \"\u2068" + held.string() +
                                        "\u2069\" is in use by another run of orvik_bootstrap.\n"
                                        "Wait until that run has ended, or choose another directory.");
    // When the WAL directory is the held one, the data directory has already been created by then
    // and is recorded; when the data directory is held, nothing is recorded.
    EXPECT_EQ(data_created, held != data);  // a data directory of its own is the guard's to remove
    EXPECT_FALSE(anything_else);
    // No chmod is attempted on a held directory: there is no "Fixing permissions" line, and the
    // mode stays 0755.
    EXPECT_EQ(out.find("Fixing permissions"), std::string::npos) << out;
    EXPECT_EQ(mode_of(held), 0755u);
    if (c.contents) {
      EXPECT_EQ(testsupport::read_file(held / c.contents), "15\n");
    }
  }
}

// What a second taker of `path` meets: a refusal, or nothing when it gets the lock.
std::optional<DirLock::Refusal> second_taker_meets(const fs::path& path) {
  // take itself must succeed. A DirLock result means the lock was free; it is destroyed when the
  // function returns.
  auto taken = DirLock::take(path);
  EXPECT_TRUE(taken.has_value()) << path;
  if (!taken || std::holds_alternative<DirLock>(*taken)) return std::nullopt;
  return std::get<DirLock::Refusal>(*taken);
}

// The run holds both directories until its guard is gone, clean-up included;
// then another run may have them.
TEST_F(DataDirTest, TheRunHoldsItsDirectoriesUntilTheGuardIsGone) {
  // Without set_success, the guard removes the WAL directory it created, so a later taker finds it
  // Absent. The adopted data directory stays in both cases.
  for (bool success : {true, false}) {
    SCOPED_TRACE(success ? "success" : "failure");
    testsupport::TempDir dir{"orvik-hold"};
    const fs::path data = dir.path() / "data", wal = dir.path() / "wal";
    fs::create_directory(data);  // adopted, so that it stays after a failure
    auto opt = opt_for(data, wal);
    std::optional<clean::Clean> guard;
    guard.emplace(false, data, wal);
    ASSERT_TRUE(create_main_dirs(opt, *guard).has_value());
    EXPECT_EQ(second_taker_meets(data), DirLock::Refusal::Busy);
    EXPECT_EQ(second_taker_meets(wal), DirLock::Refusal::Busy);
    if (success) guard->set_success();
    // Destroying the guard releases both locks; its output is captured.
    testing_support::captured_stdout([&] { guard.reset(); });
    EXPECT_EQ(second_taker_meets(data), std::nullopt);
    EXPECT_EQ(second_taker_meets(wal), success ? std::nullopt : std::optional(DirLock::Refusal::Absent));
  }
}

// The directories above the run's own, the missing parents it made and those
// reached through a link included, are held shared until the guard is gone:
// no other run may take one as its own, while a run beside it may work.
TEST_F(DataDirTest, TheRunHoldsTheDirectoriesAboveItsOwnShared) {
  // data goes through link/a/b/data, so a and a/b are made under real. The held list names the
  // link's target, real, rather than the link.
  const fs::path real = tmp.path() / "real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, tmp.path() / "link");
  const fs::path data = tmp.path() / "link/a/b/data";
  auto opt = opt_for(data, "./pg_wal");
  std::optional<clean::Clean> guard;
  guard.emplace(false, data, opt.wal_dir);
  ASSERT_TRUE(create_main_dirs(opt, *guard).has_value());
  for (const fs::path& above : {tmp.path(), real, real / "a", real / "a/b"}) {
    SCOPED_TRACE(above);
    EXPECT_EQ(second_taker_meets(above), DirLock::Refusal::Busy);
    // A shared take succeeds while an exclusive taker is refused as Busy.
    auto beside = DirLock::take(above, DirLock::Mode::Shared);
    ASSERT_TRUE(beside.has_value());
    EXPECT_TRUE(std::holds_alternative<DirLock>(*beside));
  }
  guard->set_success();
  guard.reset();
  // Once the guard is gone, an exclusive take of a directory that was held shared succeeds.
  EXPECT_EQ(second_taker_meets(real / "a/b"), std::nullopt);
}

// Cases that look like a race but are none: a dangling link is no directory
// and gives the system's error, and a WAL directory that is the data directory
// itself is already the run's own.
TEST_F(DataDirTest, DanglingLinkAndWalInTheDataDirectoryItself) {
  // The link entry itself exists, so creating a directory at its path fails with the system's File
  // exists error, and nothing is recorded.
  const fs::path link = tmp.path() / "dangling";
  fs::create_symlink(tmp.path() / "nowhere", link);
  auto opt = opt_for(link, "./pg_wal");
  {
    clean::Clean guard(false, link, opt.wal_dir);
    auto r = create_main_dirs(opt, guard);
    guard.set_success();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Could not create directory \"\u2068" + link.string() +
                                       "\u2069\": \u2068File exists (os error 17)\u2069");
    EXPECT_FALSE(guard.data_dir_created);
  }

  const fs::path data = tmp.path() / "data";
  // With the WAL path equal to the data path, the WAL directory is found existing after the data
  // directory is made, and it is recorded as existed rather than refused as held.
  auto same = opt_for(data, data);
  clean::Clean guard(false, data, data);
  ASSERT_TRUE(create_main_dirs(same, guard).has_value());
  guard.set_success();
  EXPECT_TRUE(guard.data_dir_created);
  EXPECT_TRUE(guard.wal_dir_existed);
}

// The subdirectories take the data directory's mode and the version files the
// private file mode, whatever the umask.
TEST_F(DataDirTest, SubdirectoriesAndVersionFilesArePrivate) {
  // Umask 0 shows that the modes come from the code, not from the umask.
  ScopedUmask umask(0);
  for (bool group : {false, true}) {
    const fs::path data = tmp.path() / (group ? "g" : "n");
    auto opt = opt_for(data, "./pg_wal", group);
    clean::Clean guard(false, data, opt.wal_dir);
    ASSERT_TRUE(create_main_dirs(opt, guard).has_value());
    guard.set_success();
    std::string out = testing_support::captured_stdout([&] { ASSERT_TRUE(create_subdirs(opt).has_value()); });
    EXPECT_EQ(out, "Creating subdirectories ...Ok\n");
    const unsigned want = group ? 0750u : 0700u;
    for (std::string_view sub : kSubdirs) EXPECT_EQ(mode_of(opt.get_data_dir() / sub), want) << sub;
    // archive_status is made under the WAL directory, which here is data/pg_wal.
    EXPECT_EQ(mode_of(opt.wal_dir / "archive_status"), want);
    EXPECT_EQ(testsupport::read_file(opt.get_data_dir() / "PG_VERSION"), "15\n");
    EXPECT_EQ(testsupport::read_file(opt.get_data_dir() / "ORVIK_VERSION"), "1.5.2\n");
    for (const char* name : {"PG_VERSION", "ORVIK_VERSION"})
      EXPECT_EQ(mode_of(opt.get_data_dir() / name), group ? 0640u : 0600u) << name;
  }
}

// write_version_file takes a base directory and a relative subdirectory. It writes both files
// there, replaces existing content and sets the given mode, including on a file that was already
// 0666.
TEST_F(DataDirTest, VersionFilesInSubdirectoryAndErrors) {
  ScopedUmask umask(0);
  fs::create_directories(tmp.path() / "base/1");
  // A file that is there already gets the mode too.
  testsupport::write_file(tmp.path() / "base/1/PG_VERSION", "old");
  ASSERT_EQ(::chmod((tmp.path() / "base/1/PG_VERSION").c_str(), 0666), 0);
  ASSERT_TRUE(write_version_file(tmp.path(), fs::path("base/1"), 0640).has_value());
  EXPECT_EQ(testsupport::read_file(tmp.path() / "base/1/PG_VERSION"), "15\n");
  EXPECT_EQ(testsupport::read_file(tmp.path() / "base/1/ORVIK_VERSION"), "1.5.2\n");
  EXPECT_EQ(mode_of(tmp.path() / "base/1/PG_VERSION"), 0640u);
  EXPECT_EQ(mode_of(tmp.path() / "base/1/ORVIK_VERSION"), 0640u);
  // The subdirectory is not created, so a missing one fails at creating PG_VERSION with No such
  // file or directory.
  auto r = write_version_file(tmp.path(), fs::path("missing"), 0600);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<error::IOError>());
  EXPECT_EQ(r.error().display(), "Could not create file \"\u2068" + (tmp.path() / "missing/PG_VERSION").string() +
                                     "\u2069\": \u2068No such file or directory (os error 2)\u2069");
}

}  // namespace
}  // namespace orvik_bootstrap::bootstrap
