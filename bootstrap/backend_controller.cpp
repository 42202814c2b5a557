// Placeholder: server child processes.
#include "bootstrap/backend_controller.h"

namespace orvik_bootstrap::backend_controller {
// Whatever the options hold, this returns a Runtime error, and so do new_post_bootstrap,
// apply_commands and wait, so no caller obtains a Backend.
Result<Backend> Backend::new_bootstrap(const params::Opt&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<Backend> Backend::new_post_bootstrap(const params::Opt&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Backend::Backend(pid_t pid, int stdin_fd, int stdout_fd) : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd) {}
// Takes over the child's pid and both descriptors, then leaves the source with pid -1 and waited_
// set.
Backend::Backend(Backend&& o) noexcept : pid_(o.pid_), stdin_fd_(o.stdin_fd_), stdout_fd_(o.stdout_fd_), waited_(o.waited_) { o.pid_ = -1; o.waited_ = true; }
Backend::~Backend() = default;
Result<void> Backend::apply_commands(const std::vector<std::string>&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<void> Backend::wait() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::backend_controller
