#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "bootstrap/error.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::backend_controller {

// A running server child fed through a pipe to its standard input. Dropping a
// Backend that was not waited for waits for it and logs a failure.
class Backend {
 public:
  static Result<Backend> new_bootstrap(const params::Opt& opt);
  static Result<Backend> new_post_bootstrap(const params::Opt& opt);

  Backend(Backend&& other) noexcept;
  Backend& operator=(Backend&&) = delete;
  Backend(const Backend&) = delete;
  ~Backend();

  // Writes each command followed by one line feed.
  Result<void> apply_commands(const std::vector<std::string>& commands);
  // Closes standard input and waits; a non-zero end is `error_call_backend`.
  Result<void> wait();

 private:
  Backend(pid_t pid, int stdin_fd, int stdout_fd);
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;  // the single-user run's output, drained and discarded
  bool waited_ = false;
};

}  // namespace orvik_bootstrap::backend_controller
