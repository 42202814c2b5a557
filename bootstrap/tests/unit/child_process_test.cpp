// Child processes run to completion or fed through a pipe.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bootstrap/install/child_process.h"
#include "bootstrap/tests/unit/log_capture.h"

#include <gtest/gtest.h>
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik_bootstrap;
using namespace orvik_bootstrap::child_process;

// A hung child must fail the test, not stall it.
struct Deadline {
  // Arms SIGALRM, whose default action ends the whole test binary once `seconds` pass; a process
  // has only one pending alarm, so a newer Deadline replaces an older one.
  explicit Deadline(unsigned seconds) { ::alarm(seconds); }
  // alarm(0) cancels the pending alarm, so a test that ends in time leaves nothing to fire during
  // a later test.
  ~Deadline() { ::alarm(0); }
};

// Runs `script` under /bin/sh -c; a script that exits non-zero or is killed still gives a value,
// as the status tests below show, while a shell that cannot start gives an error.
Result<Output> sh(const std::string& script) { return run_collect("/bin/sh", {"-c", script}); }

TEST(RunCollect, CollectsBothOutputsWhicheverFillsFirst) {
  Deadline deadline(30);
  // Each stream gets more than a pipe holds while the other one waits.
  auto r = sh("head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o;"
              "head -c 300000 /dev/zero | tr '\\0' e >&2");
  // Pipe buffers are far smaller than 300000 bytes, so a collector that read one stream to its end
  // before the other would block forever, and the Deadline would end the test.
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->out, std::string(300000, 'o'));
  // 600000 is the two 300000-byte stderr writes, before and after the stdout one.
  EXPECT_EQ(r->err, std::string(600000, 'e'));
  EXPECT_TRUE(r->status.success());
}

TEST(RunCollect, StandardInputReadsNothing) {
  Deadline deadline(30);
  // cat copies standard input and wc counts what is left; the run ending with exactly "read 0\n"
  // shows the input was at its end at once, with no bytes in it.
  auto r = sh("cat; echo \"read $(wc -c)\"");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->out, "read 0\n");
}

TEST(RunCollect, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    std::optional<int> code;
    int signal;
  };
  // A shell that kills itself with `kill $$` leaves no exit code; the status then holds only the
  // signal number, and signal is 0 for a normal exit.
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 1", 1, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", std::nullopt, SIGTERM},
      {"kill -KILL $$", std::nullopt, SIGKILL},
  };
  for (const Case& c : cases) {
    auto r = sh(c.script);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status.code, c.code) << c.script;
    EXPECT_EQ(r->status.signal, c.signal) << c.script;
    // success() holds exactly when there is an exit code and it is 0, so neither a non-zero exit
    // nor a signal counts.
    EXPECT_EQ(r->status.success(), c.code == 0) << c.script;
  }
}

TEST(RunCollect, StartFailuresNameTheProgram) {
  testing_support::install_logger_and_catalogs();
  testsupport::TempDir dir;
  const fs::path not_executable = dir.path() / "plain";
  // The file has a script header but no execute bit, so starting it fails with EACCES; a directory
  // given as the program fails the same way.
  std::ofstream(not_executable) << "#!/bin/sh\n";
  struct Case {
    fs::path program;
    std::string shown;
  };
  const Case cases[] = {
      {dir.path() / "missing", "No such file or directory (os error 2)"},
      {not_executable, "Permission denied (os error 13)"},
      {dir.path(), "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    auto r = run_collect(c.program, {});
    ASSERT_FALSE(r) << c.program;
    ASSERT_TRUE(r.error().is<error::IOError>());
    // The path is quoted and both it and the OS message sit between isolation marks.
    EXPECT_EQ(r.error().display(),
              "Could not run \"\u2068" + c.program.string() + "\u2069\": \u2068" + c.shown + "\u2069");
  }
}

// The ignored-signals mask of a child, from its /proc status.
unsigned long long ignored_signals(const std::string& status) {
  auto at = status.find("SigIgn:");
  EXPECT_NE(at, std::string::npos);
  // The label "SigIgn:" is 7 characters; strtoull skips the tab after it and reads the hexadecimal
  // mask, in which bit n-1 stands for signal n.
  return std::strtoull(status.c_str() + at + 7, nullptr, 16);
}

TEST(Children, StartWithBrokenPipeAtItsDefault) {
  // The program ignores SIGPIPE; an ignored signal would survive exec.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const unsigned long long pipe_bit = 1ull << (SIGPIPE - 1);

  // cat reads its own /proc status, so the mask is that of the child.
  auto collected = run_collect("/bin/cat", {"/proc/self/status"});
  ASSERT_TRUE(collected) << collected.error().display();
  EXPECT_EQ(ignored_signals(collected->out) & pipe_bit, 0u);

  testsupport::TempDir dir;
  const fs::path out = dir.path() / "status";
  // The shell writes its status to a file because its standard output is inherited rather than
  // collected.
  auto piped = spawn_piped("/bin/sh", {"-c", "cat /proc/self/status > '" + out.string() + "'"}, StdoutMode::Inherit);
  ASSERT_TRUE(piped) << piped.error().display();
  ::close(piped->stdin_fd);
  ASSERT_TRUE(wait_for(piped->pid));
  EXPECT_EQ(ignored_signals(testsupport::read_file(out)) & pipe_bit, 0u);

  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(SpawnPiped, FeedsStandardInputAndPlacesStandardOutput) {
  Deadline deadline(30);
  testsupport::TempDir dir;
  // The target of the test's own standard output: Inherit must hand the child this same target,
  // Discard must hand it /dev/null.
  const std::string ours = fs::read_symlink("/proc/self/fd/1").string();
  for (auto [mode, expected_stdout] : {std::pair{StdoutMode::Inherit, ours}, std::pair{StdoutMode::Discard, std::string("/dev/null")}}) {
    const fs::path got_input = dir.path() / "input";
    const fs::path got_stdout = dir.path() / "stdout";
    // `exec 3>&1` copies the shell's standard output to fd 3 before any redirection, so readlink
    // shows where the child's standard output really goes; cat then stores the piped input.
    auto child = spawn_piped("/bin/sh",
                             {"-c", "exec 3>&1; readlink /proc/self/fd/3 > '" + got_stdout.string() + "'; cat > '" +
                                        got_input.string() + "'"},
                             mode);
    ASSERT_TRUE(child) << child.error().display();
    const std::string input = "line one\nline two\n";
    // The input is small enough for one write into an empty pipe to complete before the child
    // reads it.
    ASSERT_EQ(::write(child->stdin_fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(child->stdin_fd);  // the child sees the end of its input
    auto status = wait_for(child->pid);
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_TRUE(status->success());
    EXPECT_EQ(testsupport::read_file(got_input), input);
    // readlink ends its output with a newline.
    EXPECT_EQ(testsupport::read_file(got_stdout), expected_stdout + "\n");
  }
}

TEST(SpawnPiped, WriteEndIsNotInheritedByLaterChildren) {
  Deadline deadline(30);
  auto first = spawn_piped("/bin/cat", {}, StdoutMode::Discard);
  ASSERT_TRUE(first) << first.error().display();
  // A pipe's /proc fd link names the pipe itself, so the same text among the second child's
  // descriptors would mean it inherited this write end.
  const std::string pipe = fs::read_symlink("/proc/self/fd/" + std::to_string(first->stdin_fd)).string();
  // A second child holding the first one's input open would keep it from ever ending.
  auto second = run_collect("/bin/sh", {"-c", "for f in /proc/self/fd/*; do readlink $f; done"});
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->out.find(pipe), std::string::npos) << pipe << " in\n" << second->out;
  ::close(first->stdin_fd);
  // With the only write end closed, cat sees the end of its input and exits with 0.
  auto status = wait_for(first->pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

}  // namespace
