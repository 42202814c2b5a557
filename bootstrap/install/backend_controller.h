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

  // Writes each command followed by one line feed. A server that has gone
  // away meanwhile is waited for, and the error says how its run ended.
  Result<void> apply_commands(const std::vector<std::string>& commands);
  // Writes a prepared input as it stands, with the same errors.
  Result<void> write_input(std::string_view text);
  // Closes standard input and waits; any end but exit status 0 is an error
  // that names the run and its exit status or signal.
  Result<void> wait();

 private:
  enum class Run { Boot, Single };
  Backend(Run run, child_process::PipedChild child);
  void close_stdin();
  // The error of a run that ended `how` (an exit status, a signal).
  BootstrapError run_failed(const std::string& how) const;
  // A write that found the pipe closed: the server's own end is the error.
  Result<void> after_write(Result<void> written);

  Run run_ = Run::Boot;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  bool waited_ = false;
};

}  // namespace orvik_bootstrap::backend_controller
