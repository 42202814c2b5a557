// Runs that fail after the directories exist: the recording fake server fails
// at the chosen step, and the guard must clean up before the final error line.
#include <gtest/gtest.h>

#include <filesystem>

#include "bootstrap/tests/program/cluster_support.h"
#include "bootstrap/tests/program/install_support.h"

namespace fs = std::filesystem;
using namespace cluster_tests;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

std::string q(const fs::path& p) { return "\"\u2068" + p.string() + "\u2069\""; }

std::string boot_failed(const std::string& how) {
  return "The server's bootstrap run (--boot) failed: \u2068" + how + "\u2069";
}
std::string single_failed(const std::string& how) {
  return "The server's single-user run (--single) failed: \u2068" + how + "\u2069";
}
const std::string kKilled = "ended by signal \u20689\u2069 (\u2068SIGKILL\u2069)";

struct FakeRun {
  testsupport::TempDir dir{"orvik-failure"};
  fs::path data = dir.path() / "data";
  fs::path record = dir.path() / "record";
  testsupport::RunResult run;

  void start(const std::vector<std::string>& extra, Env env) {
    env["FAKE_ORVIK_RECORD_DIR"] = record.string();
    std::vector<std::string> args = {"-D", data.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    run = testsupport::run_bootstrap(testsupport::fake_stage_dir(), args, env, std::chrono::seconds(120));
  }
  std::string why() const { return run.out + run.err; }
};

// The output's last lines: the guard's lines, then the error.
void expect_ends_with(const std::string& out, const std::string& guard_lines, const std::string& error) {
  EXPECT_TRUE(out.ends_with(guard_lines + error + "\n")) << "expected the end:\n" << guard_lines << error << "\ngot:\n" << out;
}

TEST(FailurePaths, EachStepRemovesWhatTheRunCreated) {
  struct Case {
    const char* step;
    Env env;
    std::string error;           // the final line (the first line of a longer error)
    const char* before = "";     // what the failed step logged before the guard
  };
  // A server run that fails names the run and how it ended, and nothing else:
  // never the write error of the pipe to a server that has gone.
  const Case cases[] = {
      {"version line", {{"FAKE_ORVIK_VERSION", "orvik (ORVIK) 15.9"}}, "The program \u2068orvik\u2069 (\u2068orvik (ORVIK) 15.9 \u2069) was found by"},
      {"boot exit status", {{"FAKE_ORVIK_BOOT_EXIT", "1"}}, boot_failed("exit status \u20681\u2069")},
      {"boot stops reading", {{"FAKE_ORVIK_BOOT_READ", "none"}, {"FAKE_ORVIK_BOOT_EXIT", "2"}},
       boot_failed("exit status \u20682\u2069")},
      {"boot stops reading and succeeds", {{"FAKE_ORVIK_BOOT_READ", "none"}},
       boot_failed("exit status 0 before it had read all of its input")},
      {"boot killed", {{"FAKE_ORVIK_BOOT_SIGNAL", "KILL"}}, boot_failed(kKilled)},
      {"boot killed before reading", {{"FAKE_ORVIK_BOOT_READ", "none"}, {"FAKE_ORVIK_BOOT_SIGNAL", "KILL"}},
       boot_failed(kKilled)},
      {"single-user exit status", {{"FAKE_ORVIK_SINGLE_EXIT", "3"}}, single_failed("exit status \u20683\u2069")},
      {"single-user stops reading", {{"FAKE_ORVIK_SINGLE_READ", "none"}, {"FAKE_ORVIK_SINGLE_EXIT", "1"}},
       single_failed("exit status \u20681\u2069")},
      {"single-user killed", {{"FAKE_ORVIK_SINGLE_SIGNAL", "KILL"}}, single_failed(kKilled)},
  };
  SKIP_IF_ROOT();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FakeRun fake;
    fake.start({"-N"}, c.env);
    EXPECT_EQ(fake.run.exit_code, 255) << fake.why();
    const std::string guard = std::string(c.before) + "\nRemoving WAL directory " + q(fake.data / "./pg_wal") +
                              "\nRemoving data directory " + q(fake.data) + "\n";
    const auto at = fake.run.out.rfind(guard);
    ASSERT_NE(at, std::string::npos) << fake.why();
    EXPECT_TRUE(fake.run.out.substr(at + guard.size()).starts_with(c.error)) << fake.why();
    EXPECT_EQ(fake.why().find("Broken pipe"), std::string::npos) << fake.why();
    EXPECT_TRUE(fake.run.out.ends_with("\n"));
    EXPECT_FALSE(fs::exists(fake.data)) << fake.why();
    EXPECT_TRUE(fs::exists(fake.dir.path()));  // the parent was there before the run
  }
}

TEST(FailurePaths, AdoptedDirectoriesAreEmptiedAndKept) {
  SKIP_IF_ROOT();
  FakeRun fake;
  fs::create_directory(fake.data);
  const fs::path wal = fake.dir.path() / "wal";
  fs::create_directory(wal);
  ASSERT_EQ(::chmod(fake.data.c_str(), 0755), 0);
  fake.start({"-N", "-X", wal.string()}, {{"FAKE_ORVIK_SINGLE_EXIT", "1"}});
  EXPECT_EQ(fake.run.exit_code, 255);
  expect_ends_with(fake.run.out,
                   "\nRemoving contents of WAL directory " + q(wal) + "\nRemoving contents of data directory " +
                       q(fake.data) + "\n",
                   single_failed("exit status \u20681\u2069"));
  ASSERT_TRUE(fs::is_directory(fake.data));
  EXPECT_TRUE(fs::is_empty(fake.data));
  EXPECT_TRUE(fs::is_empty(wal));
  EXPECT_EQ(mode_of(fake.data), 0700u);  // as the run set it
}

TEST(FailurePaths, CreatedDataDirectoryAndAdoptedWal) {
  SKIP_IF_ROOT();
  FakeRun fake;
  const fs::path wal = fake.dir.path() / "wal";
  fs::create_directory(wal);
  fake.start({"-N", "-X", wal.string()}, {{"FAKE_ORVIK_BOOT_EXIT", "1"}});
  expect_ends_with(fake.run.out,
                   "\nRemoving contents of WAL directory " + q(wal) + "\nRemoving data directory " + q(fake.data) +
                       "\n",
                   boot_failed("exit status \u20681\u2069"));
  EXPECT_FALSE(fs::exists(fake.data));
  ASSERT_TRUE(fs::is_directory(wal));
  EXPECT_TRUE(fs::is_empty(wal));
}

// With --no-clean nothing goes. Probes that a signal ends are refused trials,
// not errors: the run goes on with the fallback values.
TEST(FailurePaths, NoCleanKeepsEverything) {
  SKIP_IF_ROOT();
  FakeRun fake;
  fake.start({"-N", "--no-clean"}, {{"FAKE_ORVIK_CHECK_SIGNAL", "KILL"}, {"FAKE_ORVIK_SINGLE_EXIT", "1"}});
  EXPECT_EQ(fake.run.exit_code, 255);
  EXPECT_TRUE(fake.run.out.starts_with("Running in no-clean mode.  Mistakes will not be cleaned up.\n"))
      << fake.run.out;
  expect_ends_with(fake.run.out,
                   "\nData directory " + q(fake.data) + " not removed at user's request\nWAL directory " +
                       q(fake.data / "./pg_wal") + " not removed at user's request\n",
                   single_failed("exit status \u20681\u2069"));
  EXPECT_EQ(completed_title(fake.run.out, "Selecting default max_connections ..."), "20");
  EXPECT_EQ(completed_title(fake.run.out, "Selecting default shared_buffers ..."), "400kB");
  EXPECT_EQ(conf_setting(fake.data, "max_connections"), "20");
  EXPECT_EQ(conf_setting(fake.data, "shared_buffers"), "400kB");
  EXPECT_EQ(testsupport::read_file(fake.data / "base/1/PG_VERSION"), "15\n");
  std::size_t checks = 0;
  for (const auto& call : testsupport::read_fake_calls(fake.record)) checks += call.mode == "CHECK";
  EXPECT_EQ(checks, 5u + 19u);
}

// What the server children get: the prepared script, the SQL stream and their
// environment, from a run that the fake server lets succeed.
TEST(FakeServerRun, ChildrenReadThePreparedInput) {
  SKIP_IF_ROOT();
  FakeRun fake;
  const fs::path pwfile = fake.dir.path() / "pw";
  testsupport::write_file(pwfile, "it's \\x\n");
  fake.start({"-U", "O Neil; x", "--pwfile", pwfile.string(), "--lc-collate", "en_US.UTF-8"},
             {{"LC_ALL", "C.UTF-8"}, {"PGCLIENTENCODING", "LATIN1"}});
  ASSERT_EQ(fake.run.exit_code, 0) << fake.why();
  EXPECT_NE(fake.run.out.find("syncing data to disk ...Ok\n"), std::string::npos) << fake.run.out;

  const auto calls = testsupport::read_fake_calls(fake.record);
  std::vector<std::string> modes;
  for (const auto& call : calls) modes.push_back(call.mode);
  EXPECT_EQ(modes, (std::vector<std::string>{"VERSION", "CHECK", "CHECK", "BOOT", "SINGLE"}));
  ASSERT_EQ(calls.size(), 5u);

  const auto& boot = calls[3];
  EXPECT_TRUE(boot.stdin_data.starts_with("# PostgreSQL 15\n")) << boot.stdin_data.substr(0, 100);
  EXPECT_NE(boot.stdin_data.find("insert ( 10 'O Neil; x' t t t t t t t -1 _null_ _null_ )\n"), std::string::npos);
  EXPECT_NE(boot.stdin_data.find("'en_US.UTF-8' 'C.UTF-8' _null_ _null_ _null_ )\n"), std::string::npos);
  for (const char* token : {"NAMEDATALEN", "POSTGRES", "ENCODING", "LC_COLLATE", "ICU_LOCALE"})
    EXPECT_EQ(boot.stdin_data.find(std::string(" ") + token + " "), std::string::npos) << token;
  for (const auto* call : {&calls[3], &calls[4]}) {
    EXPECT_EQ(call->env.count("LC_ALL"), 0u);
    EXPECT_EQ(call->env.count("PGCLIENTENCODING"), 0u);
    EXPECT_EQ(call->env.at("LC_COLLATE"), "en_US.UTF-8");
    EXPECT_EQ(call->env.at("LC_CTYPE"), "C.UTF-8");
    EXPECT_EQ(call->env.at("PGDATA"), fs::canonical(fake.data).string());
  }

  const std::string& sql = calls[4].stdin_data;
  EXPECT_TRUE(sql.starts_with("REVOKE ALL ON pg_authid FROM public;\n\n\n"
                              "SET log_min_error_statement TO PANIC;\n\n\n"
                              "ALTER USER \"O Neil; x\" WITH PASSWORD E'it''s \\\\x';\n\n\n"
                              "RESET log_min_error_statement;\n\n\n"))
      << sql.substr(0, 200);
  EXPECT_TRUE(sql.ends_with("CREATE DATABASE orvik OID = 5 \n\t\tSTRATEGY = file_copy;\n\n\n"
                            "COMMENT ON DATABASE orvik IS 'default administrative connection database';\n\n\n"));
  EXPECT_NE(sql.find("\tFROM E'" + (fs::canonical(testsupport::fake_stage_dir()) / "share/sql_features.txt").string() +
                     "';\n\n\n"),
            std::string::npos);
  EXPECT_NE(sql.find("(select oid from pg_authid where rolname='O Neil; x'), \n"), std::string::npos);
}

// --sync-only has no guard: a failed walk removes nothing.
TEST(FailurePaths, SyncOnlyWithoutTablespaceDirectory) {
  SKIP_IF_ROOT();
  testsupport::TempDir dir{"orvik-sync"};
  fs::create_directories(dir.path() / "pg_wal");
  testsupport::write_file(dir.path() / "PG_VERSION", "15\n");
  auto run = testsupport::run_bootstrap(testsupport::stage_dir(), {"--sync-only", "-D", dir.path().string()});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_TRUE(run.out.ends_with("\nsyncing data to disk ...IO error for operation on " +
                                (dir.path() / "pg_tblspc").string() + ": No such file or directory (os error 2)\n"))
      << run.out;
  EXPECT_EQ(testsupport::read_file(dir.path() / "PG_VERSION"), "15\n");
}

// Whether any four characters in a row of `secret` show in `text`.
bool shows_part_of(const std::string& text, const std::string& secret) {
  for (std::size_t at = 0; at + 4 <= secret.size(); ++at)
    if (text.find(secret.substr(at, 4)) != std::string::npos) return true;
  return false;
}

const std::string kSecret = "Kq7Zv9-Wm3pXj";

// The real server fails at the statement that sets the password: the
// installation's bootstrap script names the superuser otherwise, so the role
// that the statement names does not exist. The server reports the failure,
// the run cleans up, and no part of the password is shown.
TEST(RealServerFailure, PasswordStepFailsWithoutShowingThePassword) {
  SKIP_IF_ROOT();
  install_tests::PrivateInstall install;
  install.place_standin_server();
  const fs::path bki = install.share() / "postgres.bki";
  std::string script = testsupport::read_file(bki);
  const auto row = script.find("insert ( 10 POSTGRES ");
  ASSERT_NE(row, std::string::npos);
  script.replace(row, std::string("insert ( 10 POSTGRES ").size(), "insert ( 10 'someone_else' ");
  testsupport::write_file(bki, script);

  testsupport::TempDir dir{"orvik-password"};
  const fs::path data = dir.path() / "data";
  const fs::path pwfile = dir.path() / "pw";
  testsupport::write_file(pwfile, kSecret + "\n");
  auto run = install_tests::run_program(install.program(),
                                        {"-N", "-D", data.string(), "-U", "boss", "-A", "md5", "--pwfile", pwfile.string()},
                                        dir.path());
  EXPECT_EQ(run.exit_code, 255) << run.out << run.err;
  EXPECT_NE(run.err.find("role \"boss\" does not exist"), std::string::npos) << run.err;
  EXPECT_FALSE(shows_part_of(run.out + run.err, kSecret)) << run.out << run.err;
  // Whether or not the server had read all its input when it stopped, the
  // error is how its run ended.
  EXPECT_TRUE(run.out.ends_with("\nRemoving WAL directory " + q(data / "./pg_wal") + "\nRemoving data directory " +
                                q(data) + "\n" + single_failed("exit status \u20681\u2069") + "\n"))
      << run.out;
  EXPECT_FALSE(fs::exists(data));
}

// A server that stops at the password step however it can, and the program's
// own lines under --debug: the password shows nowhere.
TEST(FailurePaths, PasswordStepFailsWithoutShowingThePassword) {
  SKIP_IF_ROOT();
  const Env cases[] = {
      {{"FAKE_ORVIK_SINGLE_EXIT", "1"}, {"FAKE_ORVIK_SINGLE_STDERR", "FATAL:  role \"boss\" does not exist"}},
      {{"FAKE_ORVIK_SINGLE_READ", "none"}, {"FAKE_ORVIK_SINGLE_EXIT", "1"}},
      {{"FAKE_ORVIK_SINGLE_SIGNAL", "KILL"}},
  };
  for (const auto& env : cases) {
    FakeRun fake;
    const fs::path pwfile = fake.dir.path() / "pw";
    testsupport::write_file(pwfile, kSecret + "\n");
    fake.start({"-N", "--debug", "-U", "boss", "-A", "md5", "--pwfile", pwfile.string()}, env);
    EXPECT_EQ(fake.run.exit_code, 255) << fake.why();
    EXPECT_NE(fake.run.out.find("Performing post-bootstrap initialization ..."), std::string::npos) << fake.why();
    EXPECT_FALSE(shows_part_of(fake.why(), kSecret)) << fake.why();
    EXPECT_FALSE(fs::exists(fake.data));
  }
}

}  // namespace
