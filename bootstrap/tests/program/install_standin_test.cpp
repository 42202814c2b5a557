// The stand-in installation over the real PostgreSQL 15 server: the orvik
// wrapper, the relocated server and orvik_ctl.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bootstrap/tests/program/install_support.h"

namespace {

using namespace install_tests;

fs::path staged(const char* what) { return testsupport::stage_dir() / what; }

// What the server needs of a data directory for --check and -C: the layout
// orvik_bootstrap has made by the time it probes, with an empty orvik.conf.
fs::path probe_data_dir(const fs::path& parent) {
  const fs::path data = parent / "data";
  fs::create_directory(data);
  // Replaces every permission bit with owner read, write and execute, giving mode 0700.
  fs::permissions(data, fs::perms::owner_all);
  std::ofstream(data / "PG_VERSION") << "15\n";
  fs::create_directory(data / "pg_notify");
  // Opening the stream creates the file, or empties one that already exists, so orvik.conf exists
  // and has no content.
  std::ofstream(data / "orvik.conf").flush();
  return data;
}

// If there is no line feed, find returns npos and the whole text is returned.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(StandinServer, AnswersTheVersionLine) {
  SKIP_AS_ROOT();
  for (const char* flag : {"-V", "--version"}) {
    auto r = testsupport::run({.argv = {staged("bin/orvik").string(), flag}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "orvik (ORVIK) 15.10\n");
  }
}

TEST(StandinServer, CheckProbeAcceptsSaneSettingsOnly) {
  SKIP_AS_ROOT();
  testsupport::TempDir dir;
  const fs::path data = probe_data_dir(dir.path());
  auto probe = [&](const std::string& shared_buffers) {
    return testsupport::run({.argv = {staged("bin/orvik").string(), "--check", "-c", "max_connections=100", "-c",
                                      "shared_buffers=" + shared_buffers, "-c", "dynamic_shared_memory_type=posix"},
                             .env = {{"PGDATA", data.string()}},
                             .timeout = std::chrono::seconds(60)});
  };
  auto sane = probe("1000");
  EXPECT_EQ(sane.exit_code, 0) << sane.err;
  // Below the server's minimum of 16 pages: the probe must be able to say no.
  auto refused = probe("15");
  EXPECT_NE(refused.exit_code, 0) << refused.err;
  EXPECT_NE(refused.err.find("shared_buffers"), std::string::npos) << refused.err;
}

TEST(StandinServer, ReadsTheOrvikConfigurationFiles) {
  SKIP_AS_ROOT();
  testsupport::TempDir dir;
  const fs::path data = probe_data_dir(dir.path());
  for (auto [setting, file] : {std::pair{"config_file", "orvik.conf"}, std::pair{"hba_file", "orvik_hba.conf"},
                               std::pair{"ident_file", "orvik_ident.conf"}}) {
    // From -D, or else from PGDATA.
    auto with_d = testsupport::run({.argv = {staged("bin/orvik").string(), "-C", setting, "-D", data.string()},
                                    .env = {{"PGDATA", std::nullopt}}});
    EXPECT_EQ(with_d.out, (data / file).string() + "\n") << with_d.err;
    auto with_env = testsupport::run({.argv = {staged("bin/orvik").string(), "-C", setting},
                                      .env = {{"PGDATA", data.string()}}});
    EXPECT_EQ(with_env.out, (data / file).string() + "\n") << with_env.err;
  }
}

TEST(StandinServer, SocketDirectoryDefaultsToTmpUnlessSet) {
  SKIP_AS_ROOT();
  testsupport::TempDir dir;
  const fs::path data = probe_data_dir(dir.path());
  struct Case {
    std::vector<std::string> args;
    std::string orvik_conf;
    std::string auto_conf;
    std::string shown;
  };
  // A setting name matches regardless of letter case and dashes. A commented-out line is ignored,
  // postgresql.auto.conf is read, and -k overrides both files.
  const Case cases[] = {
      {{}, "", "", "/tmp"},
      {{}, "#unix_socket_directories = '/commented'\n", "", "/tmp"},
      {{"-k", "/a"}, "", "", "/a"},
      {{"-k/b"}, "", "", "/b"},
      {{"-c", "unix_socket_directories=/c"}, "", "", "/c"},
      {{"-c", "Unix-Socket-Directories=/d"}, "", "", "/d"},
      {{"--unix_socket_directories=/e"}, "", "", "/e"},
      {{}, "  unix_socket_directories = '/f'\n", "", "/f"},
      {{}, "UNIX_SOCKET_DIRECTORIES '/g'\n", "", "/g"},
      {{}, "", "unix_socket_directories = '/h'\n", "/h"},
      {{"-k", "/i"}, "unix_socket_directories = '/f'\n", "", "/i"},  // the command line wins
  };
  for (const Case& c : cases) {
    // Both files are rewritten with trunc on every pass, so nothing from an earlier case remains.
    std::ofstream(data / "orvik.conf", std::ios::trunc) << c.orvik_conf;
    std::ofstream(data / "postgresql.auto.conf", std::ios::trunc) << c.auto_conf;
    std::vector<std::string> argv = {staged("bin/orvik").string(), "-C", "unix_socket_directories", "-D",
                                     data.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testsupport::run({.argv = argv, .timeout = std::chrono::seconds(60)});
    EXPECT_EQ(r.out, c.shown + "\n") << c.orvik_conf << c.auto_conf << r.err;
  }
}

TEST(StandinServer, RelocatedServerUsesTheShareDirectoryBesideIt) {
  SKIP_AS_ROOT();
  testsupport::TempDir dir;
  // A copy of the staged server elsewhere, with a time zone abbreviation set
  // that only its own share directory has.
  const fs::path pg = dir.path() / "pg";
  // copy_symlinks copies links as links rather than their targets. The share path is then mapped
  // into the copy through its position relative to pg.
  fs::copy(staged("pg"), pg, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path share = pg / fs::relative(testsupport::staged_server_share(), staged("pg"));
  std::ofstream(share / "timezonesets" / "OrvikOnlyHere") << "ORVK 3600 D\n";
  const fs::path postgres = pg / fs::relative(testsupport::staged_postgres(), staged("pg"));
  const fs::path data = probe_data_dir(dir.path());
  auto check = [&](const fs::path& server) {
    return testsupport::run({.argv = {server.string(), "--check", "-c", "config_file=" + (data / "orvik.conf").string(),
                                      "-c", "timezone_abbreviations=OrvikOnlyHere"},
                             .env = {{"PGDATA", data.string()}},
                             .timeout = std::chrono::seconds(60)});
  };
  auto copied = check(postgres);
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  // The staged server reads its own share directory, not this one.
  auto original = check(testsupport::staged_postgres());
  // The staged server fails because its own share directory has no OrvikOnlyHere set, which proves
  // each server reads the share directory beside itself.
  EXPECT_NE(original.exit_code, 0);
  EXPECT_NE(original.err.find("OrvikOnlyHere"), std::string::npos) << original.err;
}

TEST(StandinControl, LeavesClusterCreationToOrvikBootstrap) {
  SKIP_AS_ROOT();
  testsupport::TempDir dir;
  for (const char* command : {"init", "initdb"}) {
    auto r = testsupport::run(
        {.argv = {staged("bin/orvik_ctl").string(), "-D", (dir.path() / "data").string(), command}});
    // Both commands exit with status 1 and create nothing under the directory.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "orvik_ctl: use orvik_bootstrap to create a cluster\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Stops the server of a data directory when the test ends, however it ends.
class StopServer {
 public:
  explicit StopServer(fs::path data) : data_(std::move(data)) {}
  // Stops the server with immediate mode, waiting with -w. Because this runs in a destructor, it
  // also runs when an ASSERT returns early, and its result is ignored.
  ~StopServer() {
    testsupport::run({.argv = {staged("bin/orvik_ctl").string(), "-D", data_.string(), "-m", "immediate", "-w",
                               "stop"},
                      .timeout = std::chrono::seconds(60)});
  }

 private:
  fs::path data_;
};

// A port whose socket file is free in /tmp.
int free_tmp_port() {
  // Tries up to 200 candidates from 20000 to 49999. For example, pid 1000 at i 0 gives 7000 %
  // 30000 = 7000, so port 27000. A port is skipped if its socket or lock file exists, and 0 means
  // none was free. Nothing is reserved, so the check only holds at the moment it is made.
  for (int i = 0; i < 200; ++i) {
    int port = 20000 + static_cast<int>((::getpid() * 7 + i * 131) % 30000);
    if (!fs::exists("/tmp/.s.PGSQL." + std::to_string(port)) &&
        !fs::exists("/tmp/.s.PGSQL." + std::to_string(port) + ".lock"))
      return port;
  }
  return 0;
}

TEST(StandinServer, PrintedStartHintStartsTheServerWithItsSocketInTmp) {
  SKIP_AS_ROOT();
  testsupport::TempDir dir;
  const fs::path data = fs::canonical(dir.path()) / "cluster";
  auto made = run_program(staged("bin/orvik_bootstrap"), {"-N", "-U", "admin", data.string()}, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string hint = "Success. You can now start the database server using:\n";
  const auto at = made.out.find(hint);
  ASSERT_NE(at, std::string::npos) << made.out;
  // Takes the single line that follows the hint.
  const std::string command = made.out.substr(at + hint.size(), made.out.find('\n', at + hint.size()) - at - hint.size());
  const std::string expected = (fs::canonical(testsupport::stage_dir()) / "bin/orvik_ctl").string() + " -D " +
                               data.string() + " -l logfile start";
  ASSERT_EQ(command, isolated(expected));

  const int port = free_tmp_port();
  ASSERT_NE(port, 0);
  // Declared before the start, so any server that was started is stopped however the test ends.
  StopServer stop(data);
  // The printed command as it stands, told to wait and where to listen.
  auto started = testsupport::run(
      {.argv = {(fs::canonical(testsupport::stage_dir()) / "bin/orvik_ctl").string(), "-D", data.string(), "-l",
                "logfile", "start", "-w", "-o", "-p " + std::to_string(port) + " -c listen_addresses="},
       .cwd = dir.path(),
       .timeout = std::chrono::seconds(120)});
  ASSERT_EQ(started.exit_code, 0) << started.out << started.err << testsupport::read_file(dir.path() / "logfile");
  struct stat st;
  // The socket file must exist at the default directory /tmp under the chosen port.
  EXPECT_EQ(::stat(("/tmp/.s.PGSQL." + std::to_string(port)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  auto status = testsupport::run({.argv = {staged("bin/orvik_ctl").string(), "-D", data.string(), "status"}});
  EXPECT_EQ(status.exit_code, 0) << status.out;
  // Only the first line of the status output is checked for the running message.
  EXPECT_NE(first_line(status.out).find("server is running"), std::string::npos) << status.out;
}

}  // namespace
