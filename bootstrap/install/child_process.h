#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/error.h"

namespace orvik_bootstrap::child_process {

// How a child ended.
struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the child
  int signal = 0;
  bool success() const { return code == 0; }
};

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs `program` with `args` to completion. Its standard input reads nothing;
// both outputs are collected in full. A signal to this program stops the
// child and gives the interruption error. Children start with the environment of
// this process and SIGPIPE at its default handling.
Result<Output> run_collect(const std::filesystem::path& program, const std::vector<std::string>& args);

enum class StdoutMode { Inherit, Discard };

// A started child whose standard input is the write end `stdin_fd` of a pipe
// (close-on-exec and non-blocking in this process); its standard error is
// this process's.
struct PipedChild {
  pid_t pid = -1;
  int stdin_fd = -1;
};
Result<PipedChild> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                               StdoutMode stdout_mode);

// Writes all of `data` to the standard input of a child of spawn_piped.
Result<void> write_all(int stdin_fd, std::string_view data);

// Waits for the child to end. A signal to this program (see interrupt) stops
// the child instead and gives the interruption error.
Result<ExitStatus> wait_for(pid_t pid);

// Asks the child to end (SIGTERM), kills it when it has not ended within a
// few seconds, and reaps it.
void stop(pid_t pid) noexcept;

}  // namespace orvik_bootstrap::child_process
