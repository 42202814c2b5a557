// Finding the server executable next to the program, its -V check, the lazy
// lookup and the settings listing that triggers it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bootstrap/install/library.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/tests/unit/in_copy.h"
#include "bootstrap/tests/unit/install_test_support.h"
#include "tests/support/install_dirs.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik_bootstrap;
using namespace orvik_bootstrap::install_testing;

// self_path is this binary resolved. server_path is where the lookup must look: the orvik entry
// beside the copy, left unresolved.
std::string self_path() { return fs::canonical("/proc/self/exe").string(); }
std::string server_path() { return (copy_dir() / "orvik").string(); }

// The answer is accepted when it contains the version line anywhere: after a prefix, with a
// further patch part, or with the line broken where a space would be.
IN_COPY_TEST(ServerLookup, AcceptsOutputThatContainsTheVersionLine) {
  english_messages_and_logger();
  place_fake_server();
  for (const char* answer : {"orvik (ORVIK) 15.10", "orvik (ORVIK) 15.10.3", "orvik (ORVIK)\n15.10",
                             "the server says: orvik (ORVIK) 15.10 (built today)"}) {
    ::setenv("FAKE_ORVIK_VERSION", answer, 1);
    auto found = library::find_other_exec("orvik", library::kServerVersionLine);
    ASSERT_TRUE(found) << answer << ": " << found.error().display();
    EXPECT_EQ(found->string(), server_path());
  }
}

IN_COPY_TEST(ServerLookup, RejectsAnotherVersionNamingBothTexts) {
  english_messages_and_logger();
  place_fake_server();
  struct Case {
    const char* stdout_text;
    const char* stderr_text;
    std::string shown;  // the output as the message shows it
  };
  // In the shown output, line breaks become spaces and a space is added at the end, and invalid
  // UTF-8 becomes U+FFFD. A version written only to standard error leaves the shown output as a
  // single space.
  const Case cases[] = {
      {"orvik (ORVIK) 15.9", "", "orvik (ORVIK) 15.9 "},
      {"orvik (ORVIK) 15.1", "", "orvik (ORVIK) 15.1 "},
      {"orvik (ORVIK)\n15.9", "", "orvik (ORVIK) 15.9 "},
      // Only standard output counts.
      {"", "orvik (ORVIK) 15.10", " "},
      {"orvik \xff 15.9", "", "orvik \uFFFD 15.9 "},
  };
  for (const Case& c : cases) {
    ::setenv("FAKE_ORVIK_VERSION", c.stdout_text, 1);
    ::setenv("FAKE_ORVIK_VERSION_STDERR", c.stderr_text, 1);
    auto found = library::find_other_exec("orvik", library::kServerVersionLine);
    ASSERT_FALSE(found) << c.stdout_text;
    ASSERT_TRUE(found.error().is<error::Runtime>());
    EXPECT_EQ(found.error().display(),
              "The program " + isolated("orvik") + " (" + isolated(c.shown) + ") was found by " +
                  isolated(server_path()) + "\nbut was not the same version as " + isolated(self_path()) + " (" +
                  isolated("orvik (ORVIK) 15.10") + ").\nCheck your installation.");
  }
}

// Where the server was looked for, beside which program, and the system's error.
std::string not_found(const std::string& error) {
  // This builds the lookup's failure text for a server path that cannot be used. It names the
  // server path, the resolved path of this binary and the system's error text.
  return "The server program \"" + isolated(server_path()) + "\", looked for beside " + isolated(self_path()) +
         ", cannot be used: " + isolated(error) + "\nCheck your installation.";
}

IN_COPY_TEST(ServerLookup, ServerPathThatIsNotARegularFile) {
  english_messages_and_logger();
  // Nothing there: the operating system's error, with the path looked at.
  auto missing = library::find_other_exec("orvik", library::kServerVersionLine);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), not_found("No such file or directory (os error 2)"));

  // A dangling link is missing too: the status follows links.
  fs::create_symlink(scratch_dir() / "gone", copy_dir() / "orvik");
  auto dangling = library::find_other_exec("orvik", library::kServerVersionLine);
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().display(), not_found("No such file or directory (os error 2)"));
  // The link is removed so the directory case can use the same path.
  fs::remove(copy_dir() / "orvik");

  // Here something does exist, so the failure is not the missing-file error but a PathError with
  // its own wording.
  fs::create_directory(copy_dir() / "orvik");
  auto directory = library::find_other_exec("orvik", library::kServerVersionLine);
  ASSERT_FALSE(directory);
  ASSERT_TRUE(directory.error().is<error::PathError>());
  EXPECT_EQ(directory.error().display(),
            "File \"" + isolated(server_path()) + "\" does not exist or there are no permissions");
}

IN_COPY_TEST(ServerLookup, ServerThatCannotBeStarted) {
  english_messages_and_logger();
  // The script would answer with the right version, but it is left without any execute bit, so
  // running it fails with EACCES, reported as an IOError.
  std::ofstream(copy_dir() / "orvik") << "#!/bin/sh\necho 'orvik (ORVIK) 15.10'\n";
  fs::permissions(copy_dir() / "orvik", fs::perms::owner_read | fs::perms::owner_write);
  auto found = library::find_other_exec("orvik", library::kServerVersionLine);
  ASSERT_FALSE(found);
  ASSERT_TRUE(found.error().is<error::IOError>());
  EXPECT_EQ(found.error().display(),
            "Could not run \"" + isolated(server_path()) + "\": " + isolated("Permission denied (os error 13)"));
}

IN_COPY_TEST(ServerLookup, LinkToTheServerIsFollowedButNotResolved) {
  english_messages_and_logger();
  // The server is a link into the scratch directory. The found path is the link beside the copy,
  // not its target.
  fs::copy_file(testsupport::fake_stage_dir() / "bin" / "orvik", scratch_dir() / "real-orvik");
  fs::create_symlink(scratch_dir() / "real-orvik", copy_dir() / "orvik");
  auto found = library::find_other_exec("orvik", library::kServerVersionLine);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->string(), server_path());
}

IN_COPY_TEST(ServerLookup, OnlyASuccessfulLookupIsKept) {
  english_messages_and_logger();
  const fs::path record = scratch_dir() / "record";
  ::setenv("FAKE_ORVIK_RECORD_DIR", record.c_str(), 1);

  // No server has been placed yet, so the first lookup fails.
  auto first = library::server_executable();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(), not_found("No such file or directory (os error 2)"));

  // A failed lookup kept nothing, so the next use looks again.
  place_fake_server();
  auto second = library::server_executable();
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, server_path());

  // Once found, the path stays, without another -V run.
  fs::remove(copy_dir() / "orvik");
  // The server file is gone, but the kept path is still returned. The record then holds only the
  // one -V call made by the second lookup.
  auto third = library::server_executable();
  ASSERT_TRUE(third) << third.error().display();
  EXPECT_EQ(*third, server_path());
  auto calls = testsupport::read_fake_calls(record);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"-V"});
}

// A share directory holding every installation file, or all but `missing`.
fs::path make_share(const std::string& missing = "") {
  // One line of content makes each listed name a non-empty regular file. Only the name equal to
  // missing is skipped.
  const fs::path share = scratch_dir() / "share";
  fs::create_directories(share);
  for (const char* name : {"postgres.bki", "orvik.conf.sample", "metrics_config.toml.sample",
                           "orvik_hba.conf.sample", "orvik_ident.conf.sample", "snowball_create.sql",
                           "information_schema.sql", "sql_features.txt", "system_constraints.sql",
                           "system_functions.sql", "system_views.sql"}) {
    if (name != missing) std::ofstream(share / name) << "x\n";
  }
  return share;
}

params::Opt listing_opt(const fs::path& share) {
  params::Opt opt;
  // A relative data path containing .. appears in the listing exactly as given, unresolved.
  opt.orvik_data = "relative/../data dir";
  opt.share_dir = share;
  opt.username = "admin";
  return opt;
}

std::string expected_listing(const params::Opt& opt) {
  // The listing gives the version, the data and share paths as set, the found server path and the
  // superuser name. The BKI and sample file names follow without their directories.
  return "VERSION=15.10\n"
         "ORVIK_DATA=relative/../data dir\n"
         "share_path=" + opt.share_dir.string() + "\n"
         "ORVIK_PATH=" + server_path() + "\n"
         "ORVIK_SUPERUSERNAME=admin\n"
         "ORVIK_BKI=postgres.bki\n"
         "METRICS_CONFIG_SAMPLE=metrics_config.toml.sample\n"
         "ORVIK_CONF_SAMPLE=orvik.conf.sample\n"
         "ORVIK_HBA_SAMPLE=orvik_hba.conf.sample\n"
         "ORVIK_IDENT_SAMPLE=orvik_ident.conf.sample\n";
}

IN_COPY_TEST(SettingsListing, ShowListsAndSkipsTheFileChecks) {
  english_messages_and_logger();
  place_fake_server();
  params::Opt opt = listing_opt(make_share("postgres.bki"));
  // Both pairs set show. With show, the listing appears whether or not debug is set, and the
  // missing postgres.bki is not reported.
  for (auto [show, debug] : {std::pair{true, false}, std::pair{true, true}}) {
    opt.show = show;
    opt.debug = debug;
    Result<library::DataFilePaths> paths;
    std::string out = [&] {
      ::testing::internal::CaptureStdout();
      paths = library::setup_data_file_paths(opt);
      return ::testing::internal::GetCapturedStdout();
    }();
    ASSERT_TRUE(paths) << paths.error().display();
    EXPECT_EQ(out, expected_listing(opt));
    // The full list is still returned, including the missing file at its path in the share
    // directory.
    ASSERT_EQ(paths->files.size(), 11u);
    EXPECT_EQ(paths->files[0], opt.share_dir / "postgres.bki");
  }
}

IN_COPY_TEST(SettingsListing, DebugListsThenChecksTheFiles) {
  english_messages_and_logger();
  place_fake_server();
  params::Opt opt = listing_opt(make_share("postgres.bki"));
  // Debug alone prints the listing first. The check runs afterwards and stops at the missing file.
  opt.debug = true;
  Result<library::DataFilePaths> paths;
  ::testing::internal::CaptureStdout();
  paths = library::setup_data_file_paths(opt);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, expected_listing(opt));
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error().display(),
            "File \"" + isolated((opt.share_dir / "postgres.bki").string()) +
                "\" is not a regular file or does not exist.\n"
                "This might mean you have a corrupted installation or identified\n"
                "the wrong directory with the invocation option -L.");
}

IN_COPY_TEST(SettingsListing, StopsAtAServerThatIsNotFound) {
  english_messages_and_logger();
  // No server is placed, so the listing stops after share_path, the line before the server path,
  // and the lookup error is returned.
  params::Opt opt = listing_opt(make_share());
  opt.show = true;
  ::testing::internal::CaptureStdout();
  auto paths = library::setup_data_file_paths(opt);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error().display(), not_found("No such file or directory (os error 2)"));
  EXPECT_EQ(out, "VERSION=15.10\nORVIK_DATA=relative/../data dir\nshare_path=" + opt.share_dir.string() + "\n");
}

}  // namespace
