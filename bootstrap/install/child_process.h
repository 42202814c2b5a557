#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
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
// both outputs are collected in full. Children start with the environment of
// this process and SIGPIPE at its default handling.
Result<Output> run_collect(const std::filesystem::path& program, const std::vector<std::string>& args);

enum class StdoutMode { Inherit, Discard };

// A started child whose standard input is the write end `stdin_fd` of a pipe
// (close-on-exec in this process); its standard error is this process's.
struct PipedChild {
  pid_t pid = -1;
  int stdin_fd = -1;
};
Result<PipedChild> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                               StdoutMode stdout_mode);

// Waits for the child to end.
Result<ExitStatus> wait_for(pid_t pid);

}  // namespace orvik_bootstrap::child_process
