// The server runs of a whole program run, as the recording fake server sees them.
#include <sys/stat.h>

#include <filesystem>

#include "bootstrap/tests/program/install_support.h"

namespace {

using namespace install_tests;
using Args = std::vector<std::string>;

std::optional<std::string> env_of(const testsupport::FakeCall& call, const std::string& name) {
  auto it = call.env.find(name);
  if (it == call.env.end()) return std::nullopt;
  return it->second;
}

// Each case makes a real run of the fake stage's program and reads back its recorded calls. The
// calls must come in this order: the version call, two --check probes, the --boot run and the
// --single run. Only the boot arguments change from case to case.
TEST(ServerRunsOfTheProgram, ArgumentsEnvironmentAndInput) {
  SKIP_AS_ROOT();
  const fs::path fake = fs::canonical(testsupport::fake_stage_dir());
  struct Case {
    Args options;
    Args boot;
  };
  // The -X value is the --wal_segsize value multiplied by 1048576, so 1 gives 1048576. With -k
  // true, -k is added to the boot arguments, and --debug adds -d 5. The single-user arguments stay
  // the same in both cases.
  const Case cases[] = {
      {{}, {"--boot", "-c", "log_checkpoints=false", "-X", "16777216"}},
      {{"-k", "true", "--wal_segsize", "1", "--debug"},
       {"--boot", "-c", "log_checkpoints=false", "-X", "1048576", "-k", "-d", "5"}},
  };
  const Args single = {"--single", "-F", "-O", "-j", "-c", "search_path=pg_catalog", "-c",
                       "exit_on_error=true", "-c", "log_checkpoints=false", "template1"};
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const fs::path record = dir.path() / "record";
    const fs::path data = fs::canonical(dir.path()) / "data";
    // The options go in front of the fixed arguments. The data directory is passed as the last
    // positional argument, not through -D.
    Args args = {"-N", "--locale", "C", "-U", "admin", data.string()};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    // What the program must not pass on to the server runs.
    Env env = {{"FAKE_ORVIK_RECORD_DIR", record.string()}, {"PGSYSCONFDIR", std::nullopt},
               {"LC_ALL", "C.UTF-8"}, {"LANG", "C"}, {"PGCLIENTENCODING", "LATIN1"}};
    // The caller sets LC_ALL, LANG and PGCLIENTENCODING and unsets PGSYSCONFDIR. The checks on the
    // boot and single calls then show which of these the program removes and which it sets itself.
    auto r = run_program(fake / "bin/orvik_bootstrap", args, dir.path(), env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    auto calls = testsupport::read_fake_calls(record);
    ASSERT_EQ(calls.size(), 5u) << r.out;
    EXPECT_EQ(calls[0].args, Args{"-V"});
    // The two probes differ only in shared_buffers, 1000 here and 16384 in the next call. A probe
    // gets no input on stdin.
    EXPECT_EQ(calls[1].args, (Args{"--check", "-c", "max_connections=100", "-c", "shared_buffers=1000", "-c",
                                   "dynamic_shared_memory_type=posix"}));
    EXPECT_EQ(calls[2].args, (Args{"--check", "-c", "max_connections=100", "-c", "shared_buffers=16384", "-c",
                                   "dynamic_shared_memory_type=posix"}));
    EXPECT_EQ(calls[1].stdin_data, "");
    EXPECT_EQ(calls[3].args, c.boot);
    EXPECT_EQ(calls[4].args, single);
    for (const auto& call : {calls[3], calls[4]}) {
      EXPECT_EQ(env_of(call, "PGDATA"), data.string()) << call.mode;
      // PGSYSCONFDIR comes from where the server is, in the unnormalised form bin/../etc, even
      // though the caller unset it.
      EXPECT_EQ(env_of(call, "PGSYSCONFDIR"), (fake / "bin/../etc").string()) << call.mode;
      EXPECT_EQ(env_of(call, "LC_COLLATE"), "C") << call.mode;
      EXPECT_EQ(env_of(call, "LC_CTYPE"), "C") << call.mode;
      // The caller's LC_ALL and PGCLIENTENCODING must not reach the server. The locale reaches it
      // only through LC_COLLATE and LC_CTYPE, taken from --locale C.
      EXPECT_EQ(env_of(call, "LC_ALL"), std::nullopt) << call.mode;
      EXPECT_EQ(env_of(call, "PGCLIENTENCODING"), std::nullopt) << call.mode;
    }
    EXPECT_TRUE(calls[3].stdin_data.starts_with("# PostgreSQL 15\n")) << calls[3].stdin_data.substr(0, 100);
    EXPECT_TRUE(calls[3].stdin_data.ends_with("\n"));
    // Each statement ends with an empty line, and each command with one more line feed.
    EXPECT_TRUE(calls[4].stdin_data.starts_with("REVOKE ALL ON pg_authid FROM public;\n\n\n"))
        << calls[4].stdin_data.substr(0, 100);
    EXPECT_TRUE(calls[4].stdin_data.ends_with(
        "COMMENT ON DATABASE orvik IS 'default administrative connection database';\n\n\n"));
  }
}

TEST(ServerRunsOfTheProgram, InstallationDirectoryNamedInAnotherEncoding) {
  SKIP_AS_ROOT();
  // The listing shows the name lossily; the server runs use the real path.
  PrivateInstall install("orvik-\xff");
  install.place_fake_server();
  testsupport::TempDir cwd;
  const std::string shown_server = (install.root().parent_path() / "orvik-\uFFFD/bin/orvik").string();

  auto shown = run_program(install.program(), {"--show", "-U", "admin", "d"}, cwd.path());
  EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("\nORVIK_PATH=" + shown_server + "\n"), std::string::npos) << shown.out;

  const fs::path record = cwd.path() / "record";
  auto run = run_program(install.program(), {"-N", "-U", "admin", "d"}, cwd.path(),
                         english({{"FAKE_ORVIK_RECORD_DIR", record.string()}}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<std::string> modes;
  for (const auto& call : testsupport::read_fake_calls(record)) modes.push_back(call.mode);
  EXPECT_EQ(modes, (Args{"VERSION", "CHECK", "CHECK", "BOOT", "SINGLE"}));
}

}  // namespace

namespace {

// Both server inputs are read while the probes run; a file that cannot be read
// still fails the step of its own server run, after every step before it.
TEST(ServerRunsOfTheProgram, UnreadableInputFailsItsOwnStep) {
  SKIP_AS_ROOT();
  struct Case {
    const char* file;
    const char* title;
    std::vector<std::string> modes;
  };
  const Case cases[] = {
      {"postgres.bki", "Running bootstrap script ...", {"VERSION", "CHECK", "CHECK"}},
      {"system_views.sql", "Performing post-bootstrap initialization ...", {"VERSION", "CHECK", "CHECK", "BOOT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PrivateInstall install;
    install.place_fake_server();
    // Mode 0 makes the share file unreadable. This only holds for a user who is not root, which is
    // why the test is skipped as root.
    ASSERT_EQ(::chmod((install.share() / c.file).c_str(), 0), 0);
    testsupport::TempDir dir;
    const fs::path record = dir.path() / "record";
    const fs::path data = fs::canonical(dir.path()) / "data";
    auto r = run_program(install.program(), {"-N", "-D", data.string()}, dir.path(),
                         english({{"FAKE_ORVIK_RECORD_DIR", record.string()}}));
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;

    std::vector<std::string> modes;
    for (const auto& call : testsupport::read_fake_calls(record)) modes.push_back(call.mode);
    // For postgres.bki the run stops before any BOOT call. For system_views.sql, BOOT has run and
    // only SINGLE is missing.
    EXPECT_EQ(modes, c.modes);
    EXPECT_NE(r.out.find("Creating configuration files ... Ok\n"), std::string::npos) << r.out;
    // The output ends with the title of the failed step, then the guard's two removal lines, then
    // the open error naming the path and errno 13.
    EXPECT_TRUE(r.out.ends_with(std::string(c.title) + "\nRemoving WAL directory \"\u2068" +
                                (data / "./pg_wal").string() + "\u2069\"\nRemoving data directory \"\u2068" +
                                data.string() + "\u2069\"\nCould not open file \"\u2068" +
                                (install.share() / c.file).string() +
                                "\u2069\" for reading: \u2068Permission denied (os error 13)\u2069\n"))
        << r.out;
    EXPECT_FALSE(fs::exists(data));
  }
}

}  // namespace
