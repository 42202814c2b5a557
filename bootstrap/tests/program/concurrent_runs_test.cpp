// Two runs on one directory, or one inside the other's. The first run owns the
// directories it works in until it has ended: a second run is refused at once
// and removes nothing of the first run's, whatever the order in which their
// steps fall, and the first run's clean-up removes nothing of the second's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "bootstrap/tests/program/cluster_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace cluster_tests;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

std::string q(const fs::path& p) { return "\"\u2068" + p.string() + "\u2069\""; }

std::string in_use(const fs::path& p) {
  return "Directory " + q(p) + " is in use by another run of orvik_bootstrap.\n"
         "Wait until that run has ended, or choose another directory.\n";
}

std::string program() { return (testsupport::fake_stage_dir() / "bin/orvik_bootstrap").string(); }

// A pointer-sized ptrace argument.
void* word(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

// Every entry under `root` with its kind and size: what a run must leave as it is.
std::string tree(const fs::path& root) {
  std::set<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end && entries.size() < 10000;
       it.increment(ec)) {
    const auto status = it->symlink_status();
    std::string line = fs::relative(it->path(), root).string() + " " + std::to_string(static_cast<int>(status.type()));
    if (status.type() == fs::file_type::regular) line += " " + std::to_string(fs::file_size(it->path()));
    entries.insert(line);
  }
  std::string out;
  for (const auto& e : entries) out += e + "\n";
  return out;
}

bool is_cluster(const fs::path& data) {
  return testsupport::read_file(data / "PG_VERSION") == "15\n" &&
         testsupport::read_file(data / "base/1/PG_VERSION") == "15\n";
}

// A first run whose bootstrap server run stalls: it holds its directories,
// already filled with the subdirectory tree and configuration files.
struct StalledFirstRun {
  fs::path record;
  std::optional<testsupport::StartedChild> child;

  void start(const std::vector<std::string>& args, const fs::path& record_dir) {
    record = record_dir;
    std::vector<std::string> argv = {program(), "-N"};
    argv.insert(argv.end(), args.begin(), args.end());
    child.emplace(testsupport::start({.argv = argv,
                                      .env = {{"LC_ALL", std::nullopt},
                                              {"LANG", "C"},
                                              {"FAKE_ORVIK_RECORD_DIR", record.string()},
                                              {"FAKE_ORVIK_BOOT_STALL", "120"}},
                                      .timeout = 150s}));
  }
  testsupport::RunResult stop() {
    ::kill(child->pid(), SIGTERM);
    return child->finish();
  }
};

testsupport::RunResult second_run(const std::vector<std::string>& args) {
  return testsupport::run_bootstrap(testsupport::fake_stage_dir(), args, {{"LC_ALL", std::nullopt}, {"LANG", "C"}},
                                    60s);
}

TEST(ConcurrentRuns, SecondRunIsRefusedAtOnceAndRemovesNothing) {
  struct Case {
    const char* what;
    bool adopt;                     // the first run's data directory exists, empty
    bool wal_apart;                 // the first run keeps its WAL in a directory of its own
    std::vector<std::string> second;  // the second run's directories: "D" and "W" are the first's
    const char* refused;            // the directory the second run names
    bool second_made_own;           // the second run made a data directory of its own, and removes it
  };
  const Case cases[] = {
      {"same data directory", false, false, {"-D", "D"}, "D", false},
      {"same data directory, adopted by the first", true, false, {"-D", "D"}, "D", false},
      {"same WAL directory", false, true, {"-D", "D2", "-X", "W"}, "W", true},
      {"the first's WAL directory as data directory", false, true, {"-D", "W"}, "W", false},
      // Inside a directory that the first run holds: its clean-up would remove the second's cluster.
      {"data directory inside the first's", false, false, {"-D", "D/sub"}, "D", false},
      {"data directory inside the first's adopted one", true, false, {"-D", "D/sub/deeper"}, "D", false},
      {"WAL directory inside the first's data directory", false, false, {"-D", "D2", "-X", "D/wal"}, "D", true},
      {"data directory inside the first's WAL directory", false, true, {"-D", "W/sub"}, "W", false},
  };
  SKIP_IF_ROOT();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir{"orvik-concurrent"};
    const fs::path data = dir.path() / "D", wal = dir.path() / "W", own = dir.path() / "D2";
    if (c.adopt) fs::create_directory(data);
    std::vector<std::string> first = {"-D", data.string()};
    if (c.wal_apart) first.insert(first.end(), {"-X", wal.string()});
    StalledFirstRun a;
    a.start(first, dir.path() / "record");
    ASSERT_TRUE(wait_for_stall(a.record, 60s)) << "the first run did not reach its bootstrap run";
    const std::string data_before = tree(data), wal_before = c.wal_apart ? tree(wal) : "";

    std::vector<std::string> second;
    for (const auto& arg : c.second) second.push_back(arg.starts_with('-') ? arg : (dir.path() / arg).string());
    // It does not wait for the lock: the first run stalls longer than this run may take.
    const auto b = second_run(second);
    EXPECT_EQ(b.exit_code, 255) << b.out << b.err;
    const std::string guard = c.second_made_own ? "\nRemoving data directory " + q(own) + "\n" : "\n";
    EXPECT_TRUE(b.out.ends_with(guard + in_use(dir.path() / c.refused))) << b.out;
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(tree(data), data_before);
    if (c.wal_apart) {
      EXPECT_EQ(tree(wal), wal_before);
    }

    // The first run still cleans up what it made, as on any failure.
    const auto ended = a.stop();
    EXPECT_EQ(ended.exit_code, 255) << ended.out;
    EXPECT_NE(ended.out.find("\nRemoving " + std::string(c.adopt ? "contents of data directory " : "data directory ") +
                             q(data) + "\n"),
              std::string::npos)
        << ended.out;
    EXPECT_EQ(fs::exists(data), c.adopt);
  }
}

// The program with its main thread held by ptrace at the entry of its mkdir of
// `target`: a run that has found the directory missing and is about to make it.
class HeldAtMkdir {
 public:
  HeldAtMkdir(const std::vector<std::string>& args, const fs::path& outputs, const fs::path& target)
      : out_(outputs / "held.out"), err_(outputs / "held.err") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("LC_ALL=") && !std::string_view(*e).starts_with("LANG="))
        env.emplace_back(*e);
    env.emplace_back("LANG=C");
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ > 0) held_ = hold_at_mkdir(target);
  }
  ~HeldAtMkdir() {
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }
  // Lets the mkdir go on and waits for the run to end.
  testsupport::RunResult release(std::chrono::seconds limit) {
    testsupport::RunResult result;
    ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    const auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    result.timed_out = !reaped_;
    if (reaped_ && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = testsupport::read_file(out_);
    result.err = testsupport::read_file(err_);
    return result;
  }

 private:
  // The path that a tracee's pointer points at.
  std::string path_at(std::uint64_t address) const {
    const int mem = ::open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    std::string path;
    for (int chunk = 0; mem >= 0 && chunk < 64; ++chunk) {
      char buf[64];
      const ssize_t n = ::pread(mem, buf, sizeof buf, static_cast<off_t>(address + path.size()));
      if (n <= 0) break;
      const auto end = std::find(buf, buf + n, '\0');
      path.append(buf, end);
      if (end != buf + n) break;
    }
    if (mem >= 0) ::close(mem);
    return path;
  }

  bool is_mkdir_of(const fs::path& target) const {
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, word(sizeof info), &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY)
      return false;
    std::uint64_t path_arg;
    if (info.entry.nr == SYS_mkdirat) path_arg = info.entry.args[1];
#ifdef SYS_mkdir
    else if (info.entry.nr == SYS_mkdir) path_arg = info.entry.args[0];
#endif
    else return false;
    return fs::path(path_at(path_arg)).lexically_normal() == target.lexically_normal();
  }

  // Steps the main thread from system call to system call, bounded by count
  // and time, until it is about to make `target`.
  bool hold_at_mkdir(const fs::path& target) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) return false;  // stopped at its exec
    ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, word(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    const auto end = Clock::now() + 60s;
    int pass_signal = 0;
    for (int stop = 0; stop < 200000 && Clock::now() < end; ++stop) {
      if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, word(static_cast<std::uintptr_t>(pass_signal))) != 0) return false;
      if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
        reaped_ = true;
        return false;
      }
      pass_signal = 0;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        pass_signal = WSTOPSIG(status);
        continue;
      }
      if (is_mkdir_of(target)) return true;
    }
    return false;
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
  bool held_ = false;
  bool reaped_ = false;
};

// A run that found the data directory missing and was slow to make it: the
// other run finished a cluster there meanwhile. The slow run must see that the
// directory is not its own, and leave the finished cluster as it is.
TEST(ConcurrentRuns, ARunThatWasSlowToMakeTheDirectoryLeavesAFinishedClusterAlone) {
  SKIP_IF_ROOT();
  testsupport::TempDir dir{"orvik-late"};
  const fs::path data = dir.path() / "data";
  HeldAtMkdir late({"-N", "-D", data.string()}, dir.path(), data);
  ASSERT_TRUE(late.held()) << "the run never came to make the data directory";
  EXPECT_FALSE(fs::exists(data));

  const auto first = second_run({"-N", "-D", data.string()});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Success."), std::string::npos) << first.out;
  ASSERT_TRUE(is_cluster(data));
  const std::string finished = tree(data);

  const auto slow = late.release(60s);
  EXPECT_EQ(slow.exit_code, 255) << slow.out << slow.err;
  EXPECT_TRUE(slow.out.ends_with("\n\nDirectory " + q(data) + " exists but is not empty.\n"
                                 "If you want to create a new database system, either remove or empty\n"
                                 "the directory " + q(data) + " or run \u2068" + fs::canonical(program()).string() + "\u2069\n"
                                 "with a value of argument -D other than " + q(data) + ".\n"))
      << slow.out;
  EXPECT_EQ(slow.out.find("Removing"), std::string::npos) << slow.out;
  EXPECT_EQ(tree(data), finished);
}

// A run that holds its data directory and is about to make its WAL directory
// in it: a second run that wants that very directory as its own data directory
// is refused. So the first neither finds its WAL directory taken nor, failing
// for it, removes the second's cluster with its own data directory.
TEST(ConcurrentRuns, NoRunWorksInsideADirectoryThatAnotherHolds) {
  SKIP_IF_ROOT();
  testsupport::TempDir dir{"orvik-inside"};
  const fs::path data = dir.path() / "data", wal = data / "pg_wal";
  HeldAtMkdir first({"-N", "-D", data.string()}, dir.path(), wal);
  ASSERT_TRUE(first.held()) << "the run never came to make its WAL directory";

  const auto second = second_run({"-N", "-D", wal.string()});
  EXPECT_EQ(second.exit_code, 255) << second.out << second.err;
  EXPECT_TRUE(second.out.ends_with("\n\n" + in_use(data))) << second.out;
  EXPECT_FALSE(fs::exists(wal));

  const auto ended = first.release(60s);
  EXPECT_EQ(ended.exit_code, 0) << ended.out << ended.err;
  EXPECT_TRUE(is_cluster(data));
}

// Started together, over and over: exactly one run of each pair makes the
// cluster, and the other one neither removes nor damages it.
TEST(ConcurrentRuns, RunsStartedTogetherNeverRemoveEachOthersCluster) {
  SKIP_IF_ROOT();
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    testsupport::TempDir dir{"orvik-together"};
    const fs::path data = dir.path() / "data";
    std::vector<testsupport::StartedChild> runs;
    for (int i = 0; i < 2; ++i)
      runs.push_back(testsupport::start({.argv = {program(), "-N", "-D", data.string()},
                                         .env = {{"LC_ALL", std::nullopt}, {"LANG", "C"}},
                                         .timeout = 120s}));
    std::vector<testsupport::RunResult> results;
    for (auto& run : runs) results.push_back(run.finish());
    const int successes = (results[0].exit_code == 0) + (results[1].exit_code == 0);
    EXPECT_EQ(successes, 1) << results[0].out << "\n----\n" << results[1].out;
    for (const auto& r : results) {
      if (r.exit_code == 0) continue;
      EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
      EXPECT_EQ(r.out.find("Removing"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(is_cluster(data));
  }
}

}  // namespace
