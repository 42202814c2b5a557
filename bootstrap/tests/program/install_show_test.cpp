// The settings listing of --show and the installation checks, through the program.
#include <filesystem>

#include "bootstrap/tests/program/install_support.h"

namespace {

using namespace install_tests;

// The expected --show lines in their fixed order. The data directory appears exactly as typed,
// while the share directory and the server path appear as given.
std::string listing(const std::string& data, const fs::path& share, const fs::path& server) {
  return "VERSION=15.10\n"
         "ORVIK_DATA=" + data + "\n"
         "share_path=" + share.string() + "\n"
         "ORVIK_PATH=" + server.string() + "\n"
         "ORVIK_SUPERUSERNAME=admin\n"
         "ORVIK_BKI=postgres.bki\n"
         "METRICS_CONFIG_SAMPLE=metrics_config.toml.sample\n"
         "ORVIK_CONF_SAMPLE=orvik.conf.sample\n"
         "ORVIK_HBA_SAMPLE=orvik_hba.conf.sample\n"
         "ORVIK_IDENT_SAMPLE=orvik_ident.conf.sample\n";
}

// The refusal text for a missing share file, with the path wrapped by isolated.
std::string wrong_install(const fs::path& file) {
  return "File \"" + isolated(file.string()) +
         "\" is not a regular file or does not exist.\n"
         "This might mean you have a corrupted installation or identified\n"
         "the wrong directory with the invocation option -L.\n";
}

TEST(ShowListing, ExactLinesOverTheStageInAnyLocale) {
  SKIP_AS_ROOT();
  const fs::path stage = fs::canonical(testsupport::stage_dir());
  struct Case {
    Env env;
    std::string data;  // as typed, relative to the working directory
  };
  const Case cases[] = {
      {{{"LC_ALL", "C"}, {"LANG", std::nullopt}}, "cluster"},
      {{{"LC_ALL", std::nullopt}, {"LANG", "ru_RU.UTF-8"}}, "новый/../кластер"},
      {{{"LC_ALL", "en_US.UTF-8"}}, "./data dir"},
  };
  // The data paths, including one with Cyrillic text and "..", must be listed exactly as typed in
  // every locale. --show must create nothing in the working directory.
  for (const Case& c : cases) {
    testsupport::TempDir cwd;
    auto r = run_program(stage / "bin/orvik_bootstrap", {"--show", "-U", "admin", c.data}, cwd.path(), c.env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The listing, then the empty line of the clean-up guard.
    EXPECT_TRUE(r.out.ends_with(listing(c.data, stage / "share", stage / "bin/orvik") + "\n")) << r.out;
    EXPECT_TRUE(fs::is_empty(cwd.path())) << c.data;
  }
}

TEST(ShowListing, MissingShareFileIsListedWithShowAndRefusedWithout) {
  SKIP_AS_ROOT();
  PrivateInstall install;
  // A symlink to the staged server makes the server check pass, so the only fault left is the
  // removed postgres.bki.
  fs::create_symlink(testsupport::stage_dir() / "bin/orvik", install.server());
  fs::remove(install.share() / "postgres.bki");
  testsupport::TempDir cwd;

  auto shown = run_program(install.program(), {"--show", "-U", "admin", "d"}, cwd.path());
  EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_TRUE(shown.out.ends_with(listing("d", install.share(), install.server()) + "\n")) << shown.out;

  // Without --show, the same missing file ends the run with exit status 255 after an empty line,
  // and the working directory stays empty.
  auto run = run_program(install.program(), {"-U", "admin", "-N", "d"}, cwd.path());
  EXPECT_EQ(run.exit_code, 255) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with("\n\n" + wrong_install(install.share() / "postgres.bki"))) << run.out;
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(ShowListing, ServerProblemsEndTheRunAfterTheShareLines) {
  SKIP_AS_ROOT();
  struct Case {
    const char* what;
    void (*prepare)(const PrivateInstall&);
    Env env;
    std::string error;  // filled below for the cases that name paths
  };
  PrivateInstall install;
  const std::string server = install.server().string();
  const std::string program = install.program().string();
  const Case cases[] = {
      {"no server", [](const PrivateInstall&) {}, {},
       "The server program \"" + isolated(server) + "\", looked for beside " + isolated(program) +
           ", cannot be used: " + isolated("No such file or directory (os error 2)") + "\nCheck your installation."},
      {"a directory", [](const PrivateInstall& i) { fs::create_directory(i.server()); }, {},
       "File \"" + isolated(server) + "\" does not exist or there are no permissions"},
      {"another version",
       [](const PrivateInstall& i) {
         fs::remove(i.server());
         i.place_fake_server();
       },
       {{"FAKE_ORVIK_VERSION", "orvik (ORVIK) 15.9"}},
       "The program " + isolated("orvik") + " (" + isolated("orvik (ORVIK) 15.9 ") + ") was found by " +
           isolated(server) + "\nbut was not the same version as " + isolated(program) + " (" +
           isolated("orvik (ORVIK) 15.10") + ").\nCheck your installation."},
  };
  // All cases share one installation, so each prepare step builds on the previous one. The
  // "another version" case removes the empty directory that "a directory" created before it places
  // the fake server.
  for (const Case& c : cases) {
    c.prepare(install);
    testsupport::TempDir cwd;
    auto r = run_program(install.program(), {"--show", "-U", "admin", "d"}, cwd.path(), english(c.env));
    EXPECT_EQ(r.exit_code, 255) << c.what << "\n" << r.out << r.err;
    // The listing stops after share_path, before ORVIK_PATH, and the server error follows an empty
    // line.
    const std::string head =
        "VERSION=15.10\nORVIK_DATA=d\nshare_path=" + install.share().string() + "\n";
    EXPECT_TRUE(r.out.ends_with(head + "\n" + c.error + "\n")) << c.what << "\n" << r.out;
    EXPECT_TRUE(fs::is_empty(cwd.path()));
  }
}

}  // namespace
