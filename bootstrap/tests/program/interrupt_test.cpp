// Signals during a run: the recording fake server stalls in its bootstrap run
// (or the disk sync is held at a file), the program gets a signal, and must
// stop the child, clean up as on any other failure and end with status 255.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "bootstrap/tests/program/cluster_support.h"

namespace fs = std::filesystem;
using namespace cluster_tests;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kInterrupted = "Interrupted system call (os error 4)\n";

std::string q(const fs::path& p) { return "\"\u2068" + p.string() + "\u2069\""; }

// True while any process of the group is left.
bool group_alive(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

struct StalledRun {
  testsupport::TempDir dir{"orvik-interrupt"};
  fs::path data = dir.path() / "data";
  fs::path record = dir.path() / "record";
  testsupport::RunResult run;
  std::chrono::milliseconds took{0};

  // `read`: whether the fake reads the whole script before it stalls (the
  // program then waits for it) or stalls at once (the program is writing).
  void interrupt(int signal, const char* read, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {(testsupport::fake_stage_dir() / "bin/orvik_bootstrap").string(), "-N", "-D",
                                     data.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto child = testsupport::start({.argv = argv,
                                     .env = {{"LC_ALL", std::nullopt},
                                             {"LANG", "C"},
                                             {"FAKE_ORVIK_RECORD_DIR", record.string()},
                                             {"FAKE_ORVIK_BOOT_READ", read},
                                             {"FAKE_ORVIK_BOOT_STALL", "120"}},
                                     .timeout = 90s});
    ASSERT_TRUE(wait_for_stall(record, 60s)) << "the bootstrap run did not start";
    const pid_t pid = child.pid();
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(pid, signal), 0);
    run = child.finish();
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    // The stalled child holds the program's standard output: the run could
    // only end this soon when the child was stopped, and nothing of it is left.
    EXPECT_LT(took, 30s);
    EXPECT_FALSE(group_alive(pid)) << "a child of the program is still running";
  }
  std::string why() const { return run.out + run.err; }
};

TEST(Interrupt, EachSignalStopsTheServerAndCleansUp) {
  struct Case {
    int signal;
    const char* read;
  };
  const Case cases[] = {{SIGINT, "none"}, {SIGTERM, "all"}, {SIGHUP, "none"}, {SIGQUIT, "all"}};
  SKIP_IF_ROOT();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + ", fake reads " + c.read);
    StalledRun stalled;
    stalled.interrupt(c.signal, c.read);
    EXPECT_EQ(stalled.run.exit_code, 255) << stalled.why();
    EXPECT_TRUE(stalled.run.out.ends_with("\nRemoving WAL directory " + q(stalled.data / "./pg_wal") +
                                          "\nRemoving data directory " + q(stalled.data) + "\n" + kInterrupted))
        << stalled.run.out;
    EXPECT_FALSE(fs::exists(stalled.data));
  }
}

TEST(Interrupt, NoCleanKeepsEverythingAndSaysSo) {
  SKIP_IF_ROOT();
  StalledRun stalled;
  stalled.interrupt(SIGTERM, "all", {"--no-clean"});
  EXPECT_EQ(stalled.run.exit_code, 255) << stalled.why();
  EXPECT_TRUE(stalled.run.out.ends_with("\nData directory " + q(stalled.data) +
                                        " not removed at user's request\nWAL directory " +
                                        q(stalled.data / "./pg_wal") + " not removed at user's request\n" +
                                        kInterrupted))
      << stalled.run.out;
  EXPECT_TRUE(fs::is_directory(stalled.data / "global"));
  // The script went to the child whole before the signal.
  const auto calls = testsupport::read_fake_calls(stalled.record);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().mode, "BOOT");
  EXPECT_TRUE(calls.back().stdin_data.ends_with("\n"));
}

// A run held in its disk sync. The fake server waits at the end of the
// single-user run until the test lets it end; meanwhile `prepare` puts what it
// likes into the data directory. With a write lease on a file there, the sync
// stops at that file, because opening a leased file waits until its holder
// gives the lease up or the lease breaks.
struct HeldInTheSync {
  testsupport::TempDir dir{"orvik-sync"};
  fs::path data = dir.path() / "data";
  fs::path record = dir.path() / "record";
  std::optional<testsupport::StartedChild> child;
  int leased = -1;

  ~HeldInTheSync() { release(); }

  void start(const std::vector<std::string>& extra, const std::function<void(const fs::path&)>& prepare) {
    const fs::path go = dir.path() / "go";
    std::vector<std::string> argv = {(testsupport::fake_stage_dir() / "bin/orvik_bootstrap").string(), "-D",
                                     data.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child.emplace(testsupport::start({.argv = argv,
                                      .env = {{"LC_ALL", std::nullopt},
                                              {"LANG", "C"},
                                              {"FAKE_ORVIK_RECORD_DIR", record.string()},
                                              {"FAKE_ORVIK_SINGLE_WAIT_FOR", go.string()}},
                                      .timeout = 90s}));
    ASSERT_TRUE(wait_for_stall(record, 60s)) << "the single-user run did not start";
    prepare(data);
    testsupport::write_file(go, "");
  }

  // Takes a write lease on a new file of the data directory. Its holder is
  // told of a break by a signal: SIGURG, which is ignored unless handled.
  void lease_a_file(const fs::path& data_dir) {
    leased = ::open((data_dir / "leased").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(leased, 0);
    ASSERT_EQ(::fcntl(leased, F_SETSIG, SIGURG), 0);
    ASSERT_EQ(::fcntl(leased, F_SETLEASE, F_WRLCK), 0) << strerror(errno);
  }
  // Whether the sync has come to the leased file and waits for it.
  bool held() const {
    if (leased < 0) return false;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
      if (::fcntl(leased, F_GETLEASE) != F_WRLCK) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void release() {
    if (leased < 0) return;
    ::fcntl(leased, F_SETLEASE, F_UNLCK);
    ::close(leased);
    leased = -1;
  }
};

// A signal while the cluster is flushed to disk ends the run like a signal in
// any other step: nothing is left that nobody knows to be whole.
TEST(Interrupt, DuringTheDiskSyncCleansUp) {
  struct Case {
    int signal;
    bool no_clean;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}};
  SKIP_IF_ROOT();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.no_clean ? ", --no-clean" : ""));
    HeldInTheSync sync;
    std::vector<std::string> extra;
    if (c.no_clean) extra.push_back("--no-clean");
    sync.start(extra, [&](const fs::path& data) { sync.lease_a_file(data); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(sync.held()) << "the sync never came to the leased file";
    // The signal is pending before the lease goes, so the program has it
    // before its open of the file returns.
    ASSERT_EQ(::kill(sync.child->pid(), c.signal), 0);
    sync.release();
    const auto run = sync.child->finish();
    EXPECT_EQ(run.exit_code, 255) << run.out << run.err;
    const std::string guard =
        c.no_clean ? "\nData directory " + q(sync.data) + " not removed at user's request\nWAL directory " +
                         q(sync.data / "./pg_wal") + " not removed at user's request\n"
                   : "\nRemoving WAL directory " + q(sync.data / "./pg_wal") + "\nRemoving data directory " +
                         q(sync.data) + "\n";
    EXPECT_TRUE(run.out.ends_with("Performing post-bootstrap initialization ...Ok\nsyncing data to disk ..." + guard +
                                  kInterrupted))
        << run.out;
    EXPECT_EQ(fs::exists(sync.data / "global"), c.no_clean);
  }
}

// A sync that fails (here at a file that cannot be opened for writing) cleans
// up the same way.
TEST(SyncFailure, CleansUpLikeAnyOtherStep) {
  SKIP_IF_ROOT();
  HeldInTheSync sync;
  sync.start({}, [](const fs::path& data) {
    testsupport::write_file(data / "read-only", "x");
    ASSERT_EQ(::chmod((data / "read-only").c_str(), 0400), 0);
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const auto run = sync.child->finish();
  EXPECT_EQ(run.exit_code, 255) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with("syncing data to disk ...\nRemoving WAL directory " + q(sync.data / "./pg_wal") +
                                "\nRemoving data directory " + q(sync.data) + "\nCould not sync " +
                                q(sync.data / "read-only") + " to disk: \u2068Permission denied (os error 13)\u2069\n"))
      << run.out;
  EXPECT_FALSE(fs::exists(sync.data));
}

// Ctrl-C typed at the password prompt: the terminal gets its echo back and
// nothing was created.
TEST(Interrupt, CtrlCAtThePasswordPromptRestoresTheTerminal) {
  SKIP_IF_ROOT();
  testsupport::TempDir dir{"orvik-prompt"};
  const fs::path data = dir.path() / "data";
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string program = (testsupport::fake_stage_dir() / "bin/orvik_bootstrap").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master);
    if (::login_tty(slave) != 0) ::_exit(126);
    ::unsetenv("LC_ALL");
    ::setenv("LANG", "C", 1);
    ::execl(program.c_str(), program.c_str(), "-W", "-N", "-D", data.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  // Reads what the program wrote until `until` shows or `limit` passes.
  auto read_until = [&](const std::string& until, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (out.find(until) == std::string::npos && Clock::now() < end && out.size() < 65536) {
      pollfd entry{master, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out.find(until) != std::string::npos;
  };
  const bool prompted = read_until("Enter new superuser password:", 60s);
  termios during{};
  ::tcgetattr(slave, &during);
  if (prompted) {
    EXPECT_EQ(::write(master, "\x03", 1), 1);  // the terminal's interrupt character
  }
  const bool ended = prompted && read_until("Interrupted system call", 30s);
  int status = 0;
  if (!ended) ::kill(pid, SIGKILL);
  const auto end = Clock::now() + 30s;
  while (::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < end) std::this_thread::sleep_for(20ms);
  termios after{};
  ::tcgetattr(slave, &after);
  ::close(master);
  ::close(slave);

  ASSERT_TRUE(prompted) << out;
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "echo was on at the prompt";
  ASSERT_TRUE(ended) << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 255) << out;
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo stayed off";
  EXPECT_FALSE(fs::exists(data));
}

// Whether process `pid` holds `file` open; bounded by `limit`.
bool holds_open(pid_t pid, const fs::path& file, std::chrono::seconds limit) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::error_code ec;
    for (fs::directory_iterator it(fds, ec), last; !ec && it != last; it.increment(ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(it->path(), link_ec) == file) return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A password file that is a FIFO nobody writes to: the run waits for a
// writer, and a signal ends it like any other step, before anything is made.
TEST(Interrupt, PasswordFifoThatNobodyWritesTo) {
  SKIP_IF_ROOT();
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    testsupport::TempDir dir{"orvik-fifo"};
    const fs::path fifo = fs::canonical(dir.path()) / "pw";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path data = dir.path() / "data";
    auto child = testsupport::start({.argv = {(testsupport::fake_stage_dir() / "bin/orvik_bootstrap").string(), "-N",
                                              "-A", "md5", "--pwfile", fifo.string(), "-D", data.string()},
                                     .env = {{"LC_ALL", std::nullopt}, {"LANG", "C"}},
                                     .timeout = 60s});
    ASSERT_TRUE(holds_open(child.pid(), fifo, 30s)) << "the run never opened the password file";
    ASSERT_EQ(::kill(child.pid(), signal), 0);
    const auto run = child.finish();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 255) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("This user must also own the server process.\n\n" + kInterrupted)) << run.out;
    EXPECT_FALSE(fs::exists(data));
  }
}

}  // namespace
