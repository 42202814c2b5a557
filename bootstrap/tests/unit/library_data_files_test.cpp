// The check of the installation's share files (the listing, which needs the
// server lookup, is in library_lookup_test.cpp).
#include <filesystem>
#include <fstream>

#include "bootstrap/install/library.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/install_test_support.h"
#include "tests/support/install_dirs.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik_bootstrap;
using namespace orvik_bootstrap::install_testing;

// These are the files the check requires, in the order it must report them. SetUp creates each
// one, and the tests compare the returned list to this order.
const char* const kNames[] = {"postgres.bki",           "orvik.conf.sample",       "metrics_config.toml.sample",
                              "orvik_hba.conf.sample",  "orvik_ident.conf.sample", "snowball_create.sql",
                              "information_schema.sql", "sql_features.txt",        "system_constraints.sql",
                              "system_functions.sql",   "system_views.sql"};

class ShareCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    english_messages_and_logger();
    for (const char* name : kNames) std::ofstream(share() / name) << "x\n";
  }
  fs::path share() const { return dir_.path(); }
  // Only share_dir is set on a default Opt, so this runs the file check alone.
  Result<library::DataFilePaths> check() {
    params::Opt opt;
    opt.share_dir = share();
    return library::setup_data_file_paths(opt);
  }
  static std::string wrong_install(const fs::path& file) {
    return "File \"" + isolated(file.string()) +
           "\" is not a regular file or does not exist.\n"
           "This might mean you have a corrupted installation or identified\n"
           "the wrong directory with the invocation option -L.";
  }

 private:
  testsupport::TempDir dir_;
};

TEST_F(ShareCheck, CompleteShareGivesTheFilesInOrder) {
  auto paths = check();
  ASSERT_TRUE(paths) << paths.error().display();
  EXPECT_EQ(paths->share_dir, share());
  std::vector<fs::path> expected;
  for (const char* name : kNames) expected.push_back(share() / name);
  EXPECT_EQ(paths->files, expected);
  // A name outside the checked list is still joined to the share directory, so file() does not
  // need the name to be in files.
  EXPECT_EQ(paths->file("ozs2_config.toml.sample"), share() / "ozs2_config.toml.sample");
}

TEST_F(ShareCheck, FirstFileThatIsNotRegularIsNamed) {
  // Links are followed: a link to a regular file is fine.
  fs::rename(share() / "sql_features.txt", share() / "real_features.txt");
  fs::create_symlink(share() / "real_features.txt", share() / "sql_features.txt");
  ASSERT_TRUE(check());

  struct Case {
    const char* name;
    void (*breaks)(const fs::path&);
  };
  // Each break leaves something that is not a regular file: nothing, a directory or a dangling
  // link. The error names the path in the share directory, not a link target.
  const Case cases[] = {
      {"system_views.sql", [](const fs::path& p) { fs::remove(p); }},
      {"system_functions.sql", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }},
      {"orvik_ident.conf.sample", [](const fs::path& p) { fs::remove(p); fs::create_symlink(p.string() + ".gone", p); }},
      {"postgres.bki", [](const fs::path& p) { fs::remove(p); }},
  };
  // Each case breaks a file earlier in the list than the one before, so each is the first broken.
  for (const Case& c : cases) {
    c.breaks(share() / c.name);
    auto paths = check();
    ASSERT_FALSE(paths) << c.name;
    ASSERT_TRUE(paths.error().is<error::Runtime>());
    // Files earlier in the list are still intact, so the file just broken must be the one named.
    EXPECT_EQ(paths.error().display(), wrong_install(share() / c.name));
  }
}

TEST(StagedShare, HoldsEveryInstallationFile) {
  english_messages_and_logger();
  params::Opt opt;
  // The staged installation's share must pass the same check. The file read later is tested on its
  // own because the check does not cover it.
  opt.share_dir = testsupport::stage_dir() / "share";
  auto paths = library::setup_data_file_paths(opt);
  ASSERT_TRUE(paths) << paths.error().display();
  // Read later, outside the checked list.
  EXPECT_TRUE(fs::is_regular_file(paths->file("ozs2_config.toml.sample")));
}

}  // namespace
