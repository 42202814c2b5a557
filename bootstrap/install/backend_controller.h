#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/install/child_process.h"
#include "bootstrap/error.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::backend_controller {

// A running server child fed through a pipe to its standard input. Dropping a
// Backend that was not waited for waits for it and logs a failure.
class Backend {
 public:
  // The bootstrap run: standard output and standard error are this program's.
  static Result<Backend> new_bootstrap(const params::Opt& opt);
  // The single-user run: its standard output is discarded, standard error is this program's.
  static Result<Backend> new_post_bootstrap(const params::Opt& opt);

  Backend(Backend&& other) noexcept;
  Backend& operator=(Backend&&) = delete;
  Backend(const Backend&) = delete;
  ~Backend();

  // Writes each command followed by one line feed.
  Result<void> apply_commands(const std::vector<std::string>& commands);
  // Writes a prepared input as it stands.
  Result<void> write_input(std::string_view text);
  // Closes standard input and waits; a non-zero end is `error_call_backend`.
  Result<void> wait();

 private:
  explicit Backend(child_process::PipedChild child);
  void close_stdin();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  bool waited_ = false;
};

}  // namespace orvik_bootstrap::backend_controller
