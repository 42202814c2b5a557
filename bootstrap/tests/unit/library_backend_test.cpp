// The server child processes: their arguments, environment and input as the
// recording fake server sees them, and how their ends are reported.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bootstrap/install/backend_controller.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/in_copy.h"
#include "bootstrap/tests/unit/install_test_support.h"
#include "tests/support/install_dirs.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik_bootstrap;
using namespace orvik_bootstrap::install_testing;
using backend_controller::Backend;
using Args = std::vector<std::string>;

// A hung child must fail the test, not stall it.
struct Deadline {
  // alarm raises SIGALRM after the given seconds, and its default action ends the process, so a
  // hung child ends the copy and the outer test sees a nonzero exit. The destructor cancels any
  // pending alarm.
  explicit Deadline(unsigned seconds) { ::alarm(seconds); }
  ~Deadline() { ::alarm(0); }
};

// The variable is set in this process before the fake is placed, so every child started later
// inherits it. The returned directory is where read_fake_calls finds what each run recorded.
fs::path start_recording() {
  const fs::path record = scratch_dir() / "record";
  ::setenv("FAKE_ORVIK_RECORD_DIR", record.c_str(), 1);
  place_fake_server();
  return record;
}

// The calls other than the lookup's -V.
std::vector<testsupport::FakeCall> server_runs(const fs::path& record) {
  // The lookup runs the server once with -V, recorded with mode VERSION. Dropping those calls
  // leaves only the runs the test started, in their recorded order.
  std::vector<testsupport::FakeCall> runs;
  for (auto& call : testsupport::read_fake_calls(record))
    if (call.mode != "VERSION") runs.push_back(std::move(call));
  return runs;
}

// nullopt means the variable was absent from the child's environment, which is not the same as
// present but empty.
std::optional<std::string> env_of(const testsupport::FakeCall& call, const std::string& name) {
  auto it = call.env.find(name);
  if (it == call.env.end()) return std::nullopt;
  return it->second;
}

// The backend is taken by value, so it is destroyed on return either way. After a failed apply it
// is never waited for here, which leaves the wait to its destructor.
Result<void> run_backend(Backend backend, const std::vector<std::string>& commands) {
  auto applied = backend.apply_commands(commands);
  if (!applied) return applied;
  return backend.wait();
}

// Four option sets give four bootstrap runs. The check covers each run's arguments, its input and
// the environment inherited from this process.
IN_COPY_TEST(ServerRuns, BootstrapArgumentsInputAndEnvironment) {
  english_messages_and_logger();
  const fs::path record = start_recording();
  struct Case {
    std::uint32_t wal_seg_size_mb;
    bool checksums;
    bool debug;
    Args args;
  };
  // -X carries the segment size in bytes: 16 MB gives 16 × 1048576 = 16777216, and 1024 MB gives
  // 1073741824. -k follows with checksums and "-d 5" with debug, in that order.
  const Case cases[] = {
      {16, false, false, {"--boot", "-c", "log_checkpoints=false", "-X", "16777216"}},
      {1, true, false, {"--boot", "-c", "log_checkpoints=false", "-X", "1048576", "-k"}},
      {1024, false, true, {"--boot", "-c", "log_checkpoints=false", "-X", "1073741824", "-d", "5"}},
      {64, true, true, {"--boot", "-c", "log_checkpoints=false", "-X", "67108864", "-k", "-d", "5"}},
  };
  // The children get the environment as it is when they start.
  ::setenv("PGDATA", "/data/dir", 1);
  ::setenv("PGSYSCONFDIR", "/opt/orvik/bin/../etc", 1);
  ::setenv("LC_COLLATE", "ru_RU.UTF-8", 1);
  ::setenv("LC_CTYPE", "ru_RU.UTF-8", 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("PGCLIENTENCODING", "LATIN1", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("PGCLIENTENCODING");
  // LC_ALL and PGCLIENTENCODING were set and then removed before any child starts, so the nullopt
  // checks below show that a removal reaches the children.
  for (const Case& c : cases) {
    params::Opt opt;
    opt.wal_seg_size_mb = c.wal_seg_size_mb;
    opt.data_checksums = c.checksums;
    opt.debug = c.debug;
    auto backend = Backend::new_bootstrap(opt);
    ASSERT_TRUE(backend) << backend.error().display();
    // There are three commands, the last one empty. The recorded input shows each followed by a
    // newline, the empty one as a bare newline.
    auto ran = run_backend(std::move(*backend), {"# PostgreSQL 15", "create pg_proc 1255", ""});
    ASSERT_TRUE(ran) << ran.error().display();
  }
  auto runs = server_runs(record);
  // There is one recorded run per case, in the order the cases ran, so runs[i] pairs with
  // cases[i].
  ASSERT_EQ(runs.size(), std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].args, cases[i].args);
    EXPECT_EQ(runs[i].stdin_data, "# PostgreSQL 15\ncreate pg_proc 1255\n\n");
    EXPECT_EQ(env_of(runs[i], "PGDATA"), "/data/dir");
    EXPECT_EQ(env_of(runs[i], "PGSYSCONFDIR"), "/opt/orvik/bin/../etc");
    EXPECT_EQ(env_of(runs[i], "LC_COLLATE"), "ru_RU.UTF-8");
    EXPECT_EQ(env_of(runs[i], "LC_CTYPE"), "ru_RU.UTF-8");
    EXPECT_EQ(env_of(runs[i], "LC_ALL"), std::nullopt);
    EXPECT_EQ(env_of(runs[i], "PGCLIENTENCODING"), std::nullopt);
  }
}

IN_COPY_TEST(ServerRuns, SingleUserArgumentsAndUnreadOutput) {
  english_messages_and_logger();
  const fs::path record = start_recording();
  // Far more output than a pipe holds, written before the child reads its input:
  // a run whose output nobody drains would never end.
  ::setenv("FAKE_ORVIK_SINGLE_STDOUT_BYTES", "4000000", 1);
  // Each command is the ten bytes "SELECT 1;" plus newline and gets a further newline when fed, so
  // the input is 20000 × 11 = 220000 bytes.
  std::vector<std::string> commands(20000, "SELECT 1;\n");
  Deadline deadline(60);
  params::Opt opt;
  opt.debug = true;  // changes nothing here
  opt.wal_seg_size_mb = 64;
  auto backend = Backend::new_post_bootstrap(opt);
  ASSERT_TRUE(backend) << backend.error().display();
  ::testing::internal::CaptureStdout();
  auto ran = run_backend(std::move(*backend), commands);
  std::string shown = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(shown, "");  // the child's output is not shown

  auto runs = server_runs(record);
  ASSERT_EQ(runs.size(), 1u);
  // Neither debug nor the 64 MB segment size appears among the single-user arguments. These
  // arguments are fixed, ending with the database template1.
  EXPECT_EQ(runs[0].args, (Args{"--single", "-F", "-O", "-j", "-c", "search_path=pg_catalog", "-c",
                                "exit_on_error=true", "-c", "log_checkpoints=false", "template1"}));
  std::string expected_input;
  // A newline is added after every command even though each already ends in one.
  for (const auto& c : commands) expected_input += c + "\n";
  EXPECT_EQ(runs[0].stdin_data, expected_input);
}

// These prefixes open every failure message, one per kind of run. How the child ended follows them
// as a single isolated argument.
const std::string kBootFailed = "The server's bootstrap run (--boot) failed: ";
const std::string kSingleFailed = "The server's single-user run (--single) failed: ";

// The error names the run and how it ended: its exit status or its signal.
IN_COPY_TEST(ServerRuns, EndOtherThanSuccessIsAnError) {
  english_messages_and_logger();
  start_recording();
  struct Case {
    bool boot;
    const char* variable;
    const char* value;
    std::string shown;
  };
  // An exit is shown as its status and a signal as its number and name, e.g. KILL gives 9
  // (SIGKILL). Each value is isolated again inside the isolated reason.
  const Case cases[] = {
      {false, "FAKE_ORVIK_SINGLE_EXIT", "1", kSingleFailed + isolated("exit status " + isolated("1"))},
      {false, "FAKE_ORVIK_SINGLE_EXIT", "255", kSingleFailed + isolated("exit status " + isolated("255"))},
      {false, "FAKE_ORVIK_SINGLE_SIGNAL", "KILL",
       kSingleFailed + isolated("ended by signal " + isolated("9") + " (" + isolated("SIGKILL") + ")")},
      {true, "FAKE_ORVIK_BOOT_SIGNAL", "TERM",
       kBootFailed + isolated("ended by signal " + isolated("15") + " (" + isolated("SIGTERM") + ")")},
      {true, "FAKE_ORVIK_BOOT_EXIT", "2", kBootFailed + isolated("exit status " + isolated("2"))},
  };
  for (const Case& c : cases) {
    ::setenv(c.variable, c.value, 1);
    auto backend = c.boot ? Backend::new_bootstrap(params::Opt{}) : Backend::new_post_bootstrap(params::Opt{});
    ASSERT_TRUE(backend) << backend.error().display();
    // The variable is removed as soon as the run is over, before any assertion, so the next case
    // starts from the fake's default end.
    auto ran = run_backend(std::move(*backend), {"SELECT 1;\n"});
    ::unsetenv(c.variable);
    ASSERT_FALSE(ran) << c.variable << "=" << c.value;
    // A child's failed end is a Runtime error, not an I/O error.
    ASSERT_TRUE(ran.error().is<error::Runtime>());
    EXPECT_EQ(ran.error().display(), c.shown);
  }
}

// A child that goes away before it has read its input is reported by how it
// ended, never by the write error of the pipe to it, and only once.
IN_COPY_TEST(ServerRuns, ChildThatStopsReadingIsReportedByItsEnd) {
  english_messages_and_logger();
  start_recording();
  ::signal(SIGPIPE, SIG_IGN);  // as the program does
  ::setenv("FAKE_ORVIK_BOOT_READ", "none", 1);
  ::setenv("FAKE_ORVIK_SINGLE_READ", "none", 1);
  ::setenv("FAKE_ORVIK_SINGLE_SIGNAL", "KILL", 1);
  Deadline deadline(60);
  // Each line is 16 characters plus a newline, so the text is 100000 × 17 = 1700000 bytes. That is
  // far more than a pipe buffers, so writing is still going on when the child leaves.
  const std::vector<std::string> lines(100000, "insert ( 1 2 3 )");
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  struct Case {
    const char* exit;  // of the --boot run
    bool as_text;      // write_input instead of apply_commands
    bool single;
    std::string shown;
  };
  // An exit of 0 with input left unread is still a failure, worded as such. The single-user case
  // ends by SIGKILL and is reported by that signal rather than by the broken pipe.
  const Case cases[] = {
      {"3", false, false, kBootFailed + isolated("exit status " + isolated("3"))},
      {"3", true, false, kBootFailed + isolated("exit status " + isolated("3"))},
      {"0", true, false, kBootFailed + isolated("exit status 0 before it had read all of its input")},
      {"0", false, true, kSingleFailed + isolated("ended by signal " + isolated("9") + " (" + isolated("SIGKILL") + ")")},
  };
  for (const Case& c : cases) {
    ::setenv("FAKE_ORVIK_BOOT_EXIT", c.exit, 1);
    ::testing::internal::CaptureStdout();
    Result<void> fed;
    {
      auto backend = c.single ? Backend::new_post_bootstrap(params::Opt{}) : Backend::new_bootstrap(params::Opt{});
      ASSERT_TRUE(backend) << backend.error().display();
      // The backend is dropped at the end of this block. The failed feed has already waited, so
      // the drop must log nothing, which the captured output checks.
      fed = c.as_text ? backend->write_input(text) : backend->apply_commands(lines);
    }  // dropped: already waited for
    std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(fed) << c.shown;
    ASSERT_TRUE(fed.error().is<error::Runtime>()) << fed.error().display();
    EXPECT_EQ(fed.error().display(), c.shown);
    EXPECT_EQ(logged, "");
    // No child is left unwaited.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

// A child dropped unwaited after an error of the caller's own is waited for,
// and a failed end is logged then.
IN_COPY_TEST(ServerRuns, DropWaitsForAndLogsAFailedEnd) {
  english_messages_and_logger();
  start_recording();
  ::setenv("FAKE_ORVIK_BOOT_EXIT", "4", 1);
  ::testing::internal::CaptureStdout();
  {
    // The backend is created and dropped without feeding or waiting. The drop waits, and because
    // the run exits with 4 it logs the failure.
    auto backend = Backend::new_bootstrap(params::Opt{});
    ASSERT_TRUE(backend) << backend.error().display();
  }
  std::string logged = ::testing::internal::GetCapturedStdout();
  // The drop's log record is one line on standard output, hence the trailing newline.
  EXPECT_EQ(logged, kBootFailed + isolated("exit status " + isolated("4")) + "\n");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

IN_COPY_TEST(ServerRuns, DropAfterWaitOrSuccessLogsNothing) {
  english_messages_and_logger();
  start_recording();
  ::testing::internal::CaptureStdout();
  {
    // A successful child dropped unwaited: waited for, nothing logged.
    auto backend = Backend::new_bootstrap(params::Opt{});
    ASSERT_TRUE(backend) << backend.error().display();
  }
  {
    // A failed wait is not repeated by the drop.
    ::setenv("FAKE_ORVIK_SINGLE_EXIT", "2", 1);
    auto backend = Backend::new_post_bootstrap(params::Opt{});
    ASSERT_TRUE(backend) << backend.error().display();
    // The explicit wait fails and reports the end itself. The later drop finds the child already
    // waited for and logs nothing.
    auto waited = backend->wait();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().display(), kSingleFailed + isolated("exit status " + isolated("2")));
  }
  std::string logged = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(logged, "");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// No server is placed yet, so starting fails inside the lookup, before any child runs.
IN_COPY_TEST(ServerRuns, StartRunsTheLookupFirst) {
  english_messages_and_logger();
  auto boot = Backend::new_bootstrap(params::Opt{});
  ASSERT_FALSE(boot);
  EXPECT_TRUE(boot.error().display().starts_with("The server program \"" + isolated((copy_dir() / "orvik").string()) +
                                                 "\", looked for beside "))
      << boot.error().display();

  ::setenv("FAKE_ORVIK_VERSION", "orvik (ORVIK) 16.1", 1);
  place_fake_server();
  auto single = Backend::new_post_bootstrap(params::Opt{});
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().is<error::Runtime>());
  // Once a fake with a different version line is placed, starting still fails, and the message
  // quotes the fake's output with its trailing space.
  EXPECT_NE(single.error().display().find(isolated("orvik (ORVIK) 16.1 ")), std::string::npos)
      << single.error().display();
}

}  // namespace
