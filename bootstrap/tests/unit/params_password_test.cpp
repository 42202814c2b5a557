/*
 * Covers how the superuser password is obtained and checked. read_password_file gets temporary
 * files, the size bound, /dev/zero, and a FIFO read in a forked child. check_superuser_password
 * gets each combination of local and host methods. get_su_pwd runs in a child on a fresh
 * pseudo-terminal and in a child without any terminal. Each child reports one string over an
 * O_CLOEXEC pipe, and the parent waits for it with poll and a timeout. The expected texts are
 * English because install_logger_and_catalogs makes the first lookup choose English. Each argument
 * inside a message is wrapped in U+2068 and U+2069 marks.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "bootstrap/install/interrupt.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace orvik_bootstrap::params {
namespace {

// Only "\n" or "\r\n" ends the line. A lone trailing "\r" stays in the password, and an empty file
// gives an empty password rather than an error.
TEST(PasswordFile, FirstLineWithoutItsLineEnd) {
  struct Case { const char* what; std::string content; std::string password; };
  const Case cases[] = {
      {"made by echo", "secret\n", "secret"},
      {"CRLF line end", "secret\r\n", "secret"},
      {"no line end", "secret", "secret"},
      {"empty file", "", ""},
      {"empty first line", "\nsecond\n", ""},
      {"only the first line", "first\nsecond\n", "first"},
      {"inner CR and blanks kept", " a\rb \n", " a\rb "},
      {"lone CR at the end is not a line end", "secret\r", "secret\r"},
      {"UTF-8", "пароль\n", "пароль"},
      {"bad bytes after the first line are not read", "ok\n\xff\xfe", "ok"},
      {"long line", std::string(10000, 'x') + "\n", std::string(10000, 'x')},
  };
  // One directory serves every case; each case rewrites the same "pw" file.
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    auto path = dir.path() / "pw";
    testsupport::write_file(path, c.content);
    auto r = read_password_file(path);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().display();
    EXPECT_EQ(*r, c.password) << c.what;
  }
}

// Reads until read returns 0 (end of file) or -1. On a pipe, end of file comes only once every
// write end is closed, so the parent must close its own copy first.
std::string read_all(int fd) {
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Whether process `pid` has a handler for `signal`; waits at most a few seconds for one.
bool catches(pid_t pid, int signal) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    const std::string status = testsupport::read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("SigCgt:");
    if (at != std::string::npos && (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (signal - 1)) & 1)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Wraps text in U+2068 and U+2069, the isolate marks the messages place around each inserted
// argument.
std::string in_marks(const std::string& text) { return "\u2068" + text + "\u2069"; }

// Covers four cases: a missing file fails at open, a directory fails at read, bad bytes in the
// first line fail, and a file that ends inside a multi-byte UTF-8 sequence fails. All of these are
// IOErrors with the system's "(os error N)" text.
TEST(PasswordFile, FailuresAreIoErrorsThatNameTheFile) {
  testing_support::install_logger_and_catalogs();
  testsupport::TempDir dir;
  testsupport::write_file(dir.path() / "bad", "se\xffret\n");
  testsupport::write_file(dir.path() / "cut", "\xd0");
  auto opening = [](const std::filesystem::path& p, const std::string& error) {
    return "Could not open file \"" + in_marks(p.string()) + "\" for reading: " + in_marks(error);
  };
  auto reading = [](const std::filesystem::path& p, const std::string& error) {
    return "Could not read file \"" + in_marks(p.string()) + "\": " + in_marks(error);
  };
  struct Case { std::filesystem::path path; std::string text; };
  const Case cases[] = {
      {dir.path() / "missing", opening(dir.path() / "missing", "No such file or directory (os error 2)")},
      {dir.path(), reading(dir.path(), "Is a directory (os error 21)")},
      {dir.path() / "bad", reading(dir.path() / "bad", "stream did not contain valid UTF-8")},
      {dir.path() / "cut", reading(dir.path() / "cut", "stream did not contain valid UTF-8")},
  };
  for (const auto& c : cases) {
    auto r = read_password_file(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_TRUE(r.error().is<error::IOError>());
    EXPECT_EQ(r.error().display(), c.text);
  }
}

// No more than a bound far above any password is read: a first line of up to
// 1 MiB is the password, a longer one (or a file that never ends) is refused.
TEST(PasswordFile, FirstLineIsReadUpToABound) {
  testing_support::install_logger_and_catalogs();
  // kLimit is 1 << 20 = 1048576 bytes, the number the refusal message shows.
  constexpr std::size_t kLimit = 1 << 20;
  testsupport::TempDir dir;
  const std::string at_limit(kLimit, 'x');
  struct Case { std::filesystem::path path; std::string content; bool refused; };
  const Case cases[] = {
      {dir.path() / "at-limit", at_limit + "\n", false},
      {dir.path() / "at-limit-no-end", at_limit, false},
      {dir.path() / "at-limit-then-more-lines", at_limit + "\n" + at_limit + at_limit, false},
      {dir.path() / "one-over", at_limit + "y\n", true},
      {dir.path() / "far-over", std::string(3 * kLimit, 'z'), true},
      {"/dev/zero", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Only paths inside the temporary directory are written. /dev/zero is read as it is, and since
    // it yields zero bytes without end, it never ends a line.
    if (c.path.parent_path() == dir.path()) testsupport::write_file(c.path, c.content);
    auto r = read_password_file(c.path);
    if (!c.refused) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(*r, at_limit);
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<error::ParamsError>());
    // Going over the bound is a ParamsError, not an IOError, and names the path as given.
    EXPECT_EQ(r.error().display(), "The first line of the password file \"" + in_marks(c.path.string()) +
                                       "\" is longer than " + in_marks("1048576") + " bytes.");
  }
}

// A FIFO is read like a file once a writer comes, and one that nobody writes
// to waits without end in open no longer: a signal ends the wait.
TEST(PasswordFile, FifoIsReadWhenWrittenAndASignalEndsTheWait) {
  testsupport::TempDir dir;
  const std::filesystem::path fifo = dir.path() / "fifo";
  // One FIFO serves both runs. In each run the child opens it for reading, and that open blocks
  // until a writer opens it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "a writer comes" : "nobody writes");
    int result[2];
    // O_CLOEXEC keeps the pipe ends out of any program a process later executes.
    ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(result[0]);
      ::alarm(60);  // a child that hangs must not stall the test
      // The child installs the catalogs and the interrupt handler itself, then reports either
      // "password:<text>" or the error's display text.
      testing_support::install_logger_and_catalogs();
      interrupt::install();
      auto r = read_password_file(fifo);
      const std::string msg = r ? "password:" + *r : r.error().display();
      (void)!::write(result[1], msg.data(), msg.size());
      ::_exit(0);
    }
    ::close(result[1]);
    // The child waits for the FIFO either way; only then does the test act.
    ASSERT_TRUE(catches(pid, SIGTERM));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (writer) {
      // Opening for writing does not block here, since the child is already waiting as the reader.
      // It reads only up to the first line end, so the expected result is "secret".
      const int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(w, 0);
      EXPECT_EQ(::write(w, "secret\nmore\n", 12), 12);
      ::close(w);
    } else {
      // With nobody writing, SIGTERM must make the open fail with EINTR (os error 4). The child
      // must not be killed by the signal, and WIFEXITED below checks that.
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
    }
    pollfd p{result[0], POLLIN, 0};
    // Waits up to 20 seconds for the child's report before read_all, which would otherwise block
    // until the child exits.
    EXPECT_GT(::poll(&p, 1, 20000), 0);
    const std::string msg = read_all(result[0]);
    ::close(result[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by the 60-second alarm shows up here as not exited.
    EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by a signal";
    EXPECT_EQ(msg, writer ? "password:secret" : "Interrupted system call (os error 4)");
  }
}

// What either source gave is checked before anything is created: an empty
// password only where no method asks for one, and never a NUL byte.
TEST(SuperuserPassword, EmptyUnderPasswordMethodsAndNulAreRefused) {
  testing_support::install_logger_and_catalogs();
  const std::string local = "Must specify a password for the superuser to enable \u2068local\u2069 authentication";
  const std::string host = "Must specify a password for the superuser to enable \u2068host\u2069 authentication";
  const std::string nul = "The superuser password must not contain a NUL byte.";
  struct Case {
    AuthMethod auth;
    std::optional<AuthMethod> auth_local, auth_host;
    std::string password;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {AuthMethod::ScramSha256, {}, {}, "", local},
      {AuthMethod::Md5, {}, {}, "", local},
      {AuthMethod::Trust, {}, AuthMethod::Password, "", host},
      {AuthMethod::Trust, AuthMethod::Md5, AuthMethod::ScramSha256, "", local},  // local is named first
      {AuthMethod::Trust, {}, {}, "", ""},
      {AuthMethod::Peer, AuthMethod::Peer, AuthMethod::Reject, "", ""},
      {AuthMethod::ScramSha256, {}, {}, "secret", ""},
      {AuthMethod::ScramSha256, {}, {}, std::string("se\0cret", 7), nul},
      {AuthMethod::Trust, {}, {}, std::string(1, '\0'), nul},
  };
  for (const auto& c : cases) {
    Opt opt;
    opt.auth = c.auth;
    opt.auth_local = c.auth_local;
    opt.auth_host = c.auth_host;
    // The trace shows the methods Opt resolves for local and host connections, and only the
    // password's length, so NUL bytes never reach the output.
    SCOPED_TRACE(std::string(option_text(opt.local_method())) + "/" + std::string(option_text(opt.host_method())) +
                 ", password of " + std::to_string(c.password.size()) + " bytes");
    auto r = check_superuser_password(opt, c.password);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().display();
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<error::ParamsError>());
    EXPECT_EQ(r.error().display(), c.error);
  }
}

// What one run of get_su_pwd in a child on its own terminal gave.
struct PromptRun {
  // The child's report, with the two-character echo flag already stripped. The parent sets
  // "err:timeout" itself.
  std::string result;    // "ok:<password>" or "err:<text>"
  std::string terminal;  // everything the terminal showed
  // True when the ECHO flag was set on the terminal after get_su_pwd returned.
  bool echo_restored = false;
};

// Runs get_su_pwd in a child whose controlling terminal is a fresh pseudo-terminal,
// and types each input once the prompt it answers has been shown.
PromptRun run_prompt(const std::vector<std::string>& inputs) {
  testing_support::install_logger_and_catalogs();
  const char* prompts[] = {"Enter new superuser password:", "Enter it again:"};
  int result_pipe[2];
  // A failed pipe gives "err:pipe", which the tests compare like any other result.
  if (pipe2(result_pipe, O_CLOEXEC) != 0) return {"err:pipe"};
  int master = -1;
  // forkpty makes the child's standard streams the pseudo-terminal's slave side, in a new session
  // where that terminal is the controlling one. master is the parent's end.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ::close(result_pipe[0]);
    ::close(result_pipe[1]);
    // The "no-pty" sentinel lets the test skip instead of fail.
    return {"no-pty"};
  }
  if (pid == 0) {
    ::close(result_pipe[0]);
    auto r = get_su_pwd();
    termios t{};
    // Reads the ECHO flag from standard input, the pseudo-terminal, after get_su_pwd has finished
    // with it.
    bool echo = tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) != 0;
    // Adds "\n1" or "\n0", which the parent strips as the last two characters.
    std::string msg = (r ? "ok:" + *r : "err:" + r.error().display()) + (echo ? "\n1" : "\n0");
    (void)!::write(result_pipe[1], msg.data(), msg.size());
    _exit(0);
  }
  ::close(result_pipe[1]);

  PromptRun run;
  std::size_t typed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      run.result = "err:timeout";
      break;
    }
    pollfd p{master, POLLIN, 0};
    // A 100 ms poll keeps the loop checking the deadline and the child's exit even when the
    // terminal is quiet.
    if (::poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      // Once the child has exited and the slave side is closed, reading the master returns an
      // error or 0, which ends the loop.
      if (n <= 0) break;  // the child has gone and closed the terminal
      run.terminal.append(buf, static_cast<std::size_t>(n));
    }
    // Input is typed only after its prompt appears, so nothing is typed while the terminal may
    // still echo. The second prompt is searched for from where the first one was found. At most
    // two inputs are ever typed.
    if (typed < inputs.size() && typed < 2 &&
        run.terminal.find(prompts[typed], typed == 0 ? 0 : run.terminal.find(prompts[0])) != std::string::npos) {
      (void)!::write(master, inputs[typed].data(), inputs[typed].size());
      ++typed;
    }
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // Marks the child as reaped so the waitpid after the loop does not wait for it again.
      pid = -1;
      break;
    }
  }
  // Reaps the child after a timeout kill or after the terminal has closed.
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  ::close(master);
  std::string msg = read_all(result_pipe[0]);
  ::close(result_pipe[0]);
  // A result set during the loop (the timeout) is kept. Otherwise the report needs at least the
  // two flag characters.
  if (run.result.empty() && msg.size() >= 2) {
    run.echo_restored = msg.back() == '1';
    run.result = msg.substr(0, msg.size() - 2);
  }
  return run;
}

TEST(PasswordPrompt, AsksTwiceWithoutEcho) {
  struct Case { std::vector<std::string> inputs; std::string result; };
  const Case cases[] = {
      {{"s3cret\n", "s3cret\n"}, "ok:s3cret"},
      {{"\n", "\n"}, "ok:"},
      {{"alpha\n", "beta\n"}, "err:Passwords didn't match."},
      {{"\x04"}, "err:unexpected end of file"},  // end of input at the first prompt
  };
  for (const auto& c : cases) {
    PromptRun run = run_prompt(c.inputs);
    if (run.result == "no-pty") GTEST_SKIP() << "no pseudo-terminals on this machine";
    SCOPED_TRACE(run.terminal);
    EXPECT_EQ(run.result, c.result);
    EXPECT_TRUE(run.echo_restored);
    EXPECT_NE(run.terminal.find("Enter new superuser password:"), std::string::npos);
    for (const auto& typed : c.inputs) {
      // Inputs of one character ("\n", "\x04") are skipped. For the others, the typed text without
      // its line end must never show on the terminal.
      if (typed.size() > 1) {
        EXPECT_EQ(run.terminal.find(typed.substr(0, typed.size() - 1)), std::string::npos);
      }
    }
  }
}

TEST(PasswordPrompt, NoControllingTerminalIsAnIoError) {
  testing_support::install_logger_and_catalogs();
  int result_pipe[2];
  ASSERT_EQ(pipe2(result_pipe, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(result_pipe[0]);
    ::setsid();  // a new session has no controlling terminal
    auto r = get_su_pwd();
    std::string msg = r ? "ok" : r.error().display();
    (void)!::write(result_pipe[1], msg.data(), msg.size());
    _exit(0);
  }
  ::close(result_pipe[1]);
  pollfd p{result_pipe[0], POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 20000), 0);
  std::string msg = read_all(result_pipe[0]);
  ::close(result_pipe[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(msg, "Could not access \"\u2068/dev/tty\u2069\": \u2068No such device or address (os error 6)\u2069");
}

}  // namespace
}  // namespace orvik_bootstrap::params
