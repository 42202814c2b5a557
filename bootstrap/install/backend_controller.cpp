#include "bootstrap/install/backend_controller.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bootstrap/install/interrupt.h"
#include "bootstrap/install/library.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::backend_controller {

namespace {

std::vector<std::string> bootstrap_args(const params::Opt& opt) {
  std::vector<std::string> args = {"--boot", "-c", "log_checkpoints=false", "-X",
                                   std::to_string(std::uint64_t{opt.wal_seg_size_mb} * 1048576)};
  if (opt.data_checksums) args.push_back("-k");
  if (opt.debug) {
    args.push_back("-d");
    args.push_back("5");
  }
  return args;
}

std::vector<std::string> post_bootstrap_args() {
  return {"--single", "-F", "-O", "-j", "-c", "search_path=pg_catalog", "-c", "exit_on_error=true",
          "-c", "log_checkpoints=false", "template1"};
}

Result<child_process::PipedChild> start(const std::vector<std::string>& args, child_process::StdoutMode mode) {
  auto server = library::server_executable();
  if (!server) return std::unexpected(server.error());
  return child_process::spawn_piped(*server, args, mode);
}

bool is_broken_pipe(const BootstrapError& e) {
  return e.is<error::IOError>() && e.as<error::IOError>().source.os_code() == EPIPE;
}

// "exit status 3", "ended by signal 9 (SIGKILL)".
std::string how_it_ended(const child_process::ExitStatus& status) {
  if (status.code)
    return i18n::I18n::i18n("server_exit_status", {{"code", static_cast<std::uint64_t>(*status.code)}});
  const char* name = ::sigabbrev_np(status.signal);
  return i18n::I18n::i18n("server_signal", {{"number", static_cast<std::uint64_t>(status.signal)},
                                            {"signal", name ? "SIG" + std::string(name) : i18n::I18n::i18n("unknown")}});
}

// What goes to a child is written in pieces of at least this size: one write
// per line would make the system calls cost more than the text.
constexpr std::size_t kPieceSize = 64 * 1024;

}  // namespace

Backend::Backend(Run run, child_process::PipedChild child) : run_(run), pid_(child.pid), stdin_fd_(child.stdin_fd) {}

Backend::Backend(Backend&& other) noexcept
    : run_(other.run_), pid_(other.pid_), stdin_fd_(other.stdin_fd_), waited_(other.waited_) {
  other.pid_ = -1;
  other.stdin_fd_ = -1;
  other.waited_ = true;
}

Result<Backend> Backend::new_bootstrap(const params::Opt& opt) {
  auto child = start(bootstrap_args(opt), child_process::StdoutMode::Inherit);
  if (!child) return std::unexpected(child.error());
  return Backend(Run::Boot, *child);
}

Result<Backend> Backend::new_post_bootstrap(const params::Opt&) {
  // Its output is neither shown nor read; a pipe nobody reads would stall the child.
  auto child = start(post_bootstrap_args(), child_process::StdoutMode::Discard);
  if (!child) return std::unexpected(child.error());
  return Backend(Run::Single, *child);
}

Result<void> Backend::apply_commands(const std::vector<std::string>& commands) {
  if (stdin_fd_ < 0) throw std::logic_error(i18n::I18n::i18n("error_cant_get_backend_stdin"));
  std::string piece;
  piece.reserve(kPieceSize + 4096);
  for (const std::string& command : commands) {
    piece += command;
    piece += '\n';
    if (piece.size() < kPieceSize) continue;
    if (auto written = child_process::write_all(stdin_fd_, piece); !written) return after_write(written);
    piece.clear();
  }
  return after_write(child_process::write_all(stdin_fd_, piece));
}

Result<void> Backend::write_input(std::string_view text) {
  if (stdin_fd_ < 0) throw std::logic_error(i18n::I18n::i18n("error_cant_get_backend_stdin"));
  // One buffer: each write takes as much as the pipe has room for.
  return after_write(child_process::write_all(stdin_fd_, text));
}

Result<void> Backend::after_write(Result<void> written) {
  if (written || !is_broken_pipe(written.error())) return written;
  // The pipe's error would only say that the server has gone; how it ended says why.
  if (auto ended = wait(); !ended) return ended;
  return std::unexpected(run_failed(i18n::I18n::i18n("server_input_unread")));
}

BootstrapError Backend::run_failed(const std::string& how) const {
  const char* key = run_ == Run::Boot ? "error_server_run_boot" : "error_server_run_single";
  return BootstrapError(error::Runtime{i18n::I18n::i18n(key, {{"how", how}})});
}

void Backend::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

Result<void> Backend::wait() {
  waited_ = true;
  close_stdin();
  auto status = child_process::wait_for(pid_);
  if (!status) return std::unexpected(status.error());
  if (status->success()) return {};
  return std::unexpected(run_failed(how_it_ended(*status)));
}

Backend::~Backend() {
  if (waited_) {
    close_stdin();
    return;
  }
  try {
    auto result = wait();
    // An interrupted run says so once, at its end.
    if (!result && !interrupt::requested()) logging::error(result.error().display());
  } catch (...) {
    // A destructor must not throw; the child has been waited for or cannot be.
  }
}

}  // namespace orvik_bootstrap::backend_controller
