/*
 * Opens a per-thread backtrace file under a directory, creating any missing directories, and
 * streams a panic's origin and stack trace into it as JSON. Failures at any step fall back to
 * standard error and are reported as a LOG line. create_backtrace_writer names the file from the
 * process id, the kernel thread id and this thread's counter. It returns a writer and an
 * identifier that packs those same three values. write_backtrace then serialises to the writer's
 * stream, and close flushes standard error or closes and drops the file.
 */
#include "panic-handler/backtrace/writer.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "server-bindings/bindings/elog.h"

namespace orvik_panic_handler::backtrace {

namespace elog = orvikx::bindings::elog;
using orvikx::pure::format::format_args;

namespace {

constexpr const char* kModule = "orvik_panic_handler::backtrace";

// Counts the files this thread has tried to open. It advances before the open, even when the open
// fails, so a later file on the same thread never reuses a name.
thread_local std::uint64_t file_counter = 0;

// This is the GNU strerror_r, which returns a pointer that may be the buffer or a static text, so
// msg is used rather than buf. For example, code 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int code) {
  char buf[256];
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

// Returns false both when stat fails and when the path exists as something other than a directory.
bool is_dir(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the directory and its missing parents with the umask's modes. An
// existing directory is fine; anything else in the way is the error of the
// failed mkdir, as the system gives it.
int create_dir_all(const std::filesystem::path& path, int depth = 0) {
  // An empty path and a depth past 256 levels both return 0, which the caller treats as success.
  if (path.empty() || depth > 256) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  // Only ENOENT means a parent is missing. For any other error, a directory already at the path
  // counts as success; otherwise the mkdir error is returned.
  if (err != ENOENT) return is_dir(path) ? 0 : err;
  std::filesystem::path parent = path.parent_path();
  // The root or a bare name has no parent to create, so the first error stands.
  if (parent.empty() || parent == path) return err;
  if (int parent_err = create_dir_all(parent, depth + 1)) return parent_err;
  // Retried once the parents exist. The directory check again accepts a path that another creator
  // made in between.
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  return is_dir(path) ? 0 : err;
}

}  // namespace

std::uint64_t backtrace_id(std::uint64_t n, std::uint64_t tid, std::uint64_t pid) noexcept {
  // The values are shifted and OR-ed without masking: pid in the low 22 bits, tid from bit 22, n
  // from bit 44. For example, n=1, tid=3, pid=5 gives 17592186044416 + 12582912 + 5 =
  // 17592198627333.
  return n << 44 | tid << 22 | pid;
}

BacktraceWriter BacktraceWriter::to_stderr() { return BacktraceWriter(nullptr); }

BacktraceWriter BacktraceWriter::to_file(std::unique_ptr<std::ofstream> file) { return BacktraceWriter(std::move(file)); }

void BacktraceWriter::write_backtrace(const stack_trace::StackTrace& stack, const std::optional<Location>& location) {
  OrvikBacktrace bt;
  if (location) bt.origin = PanicOrigin{location->file, location->line};
  bt.backtrace = stack;
  // A null file_ means the writer came from to_stderr.
  std::ostream& out = file_ ? static_cast<std::ostream&>(*file_) : std::cerr;
  std::string failure;
  try {
    // Streamed, so that a serialising failure leaves what was written so far.
    errno = 0;
    // errno was cleared just before, so a nonzero value after a stream failure is taken as the
    // system's cause; with none, a generic text is used.
    write_json(out, bt);
    out.flush();
    if (!out) failure = errno ? os_error_text(errno) : std::string("the output stream failed");
  } catch (const std::exception& e) {
    // Exceptions from write_json, such as a text that is not UTF-8, end up in the same report as
    // stream failures.
    failure = e.what();
  }
  // The report is made outside the try, so an exception thrown by elog::report reaches the caller.
  if (!failure.empty())
    elog::report(elog::Level::Log, kModule, 59, format_args("Failed to write the backtrace: {}", failure));
}

// For standard error only a flush is needed. A file is closed with any exception swallowed to keep
// noexcept, then released, so a second close only flushes standard error.
void BacktraceWriter::close() noexcept {
  if (!file_) {
    std::cerr.flush();
    return;
  }
  try {
    file_->close();
  } catch (...) {
  }
  file_.reset();
}

std::pair<BacktraceWriter, std::uint64_t> create_backtrace_writer(const std::filesystem::path& directory) {
  if (int err = create_dir_all(directory)) {
    elog::report(elog::Level::Log, kModule, 73,
                 format_args("Unable to create directory {} for backtrace output: {}\nfalling back to stderr",
                             directory.string(), os_error_text(err)));
    return {BacktraceWriter::to_stderr(), 0};
  }
  auto pid = static_cast<std::uint64_t>(getpid());
  // The kernel thread id, which tells threads of one process apart where getpid would not.
  auto tid = static_cast<std::uint64_t>(syscall(SYS_gettid));
  std::uint64_t n = file_counter++;
  std::filesystem::path path =
      directory / ("backtrace-" + std::to_string(pid) + "-" + std::to_string(tid) + "-" + std::to_string(n));
  // Cleared so that an open that fails without setting errno is reported as EIO rather than with a
  // stale code.
  errno = 0;
  auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file->is_open()) {
    int code = errno ? errno : EIO;
    elog::report(elog::Level::Log, kModule, 109,
                 format_args("Unable to create backtrace output file {}: {}\nfalling back to stderr", path.string(),
                             os_error_text(code)));
    return {BacktraceWriter::to_stderr(), 0};
  }
  elog::report(elog::Level::Log, kModule, 101, format_args("Writing backtrace to {}", path.string()));
  return {BacktraceWriter::to_file(std::move(file)), backtrace_id(n, tid, pid)};
}

}  // namespace orvik_panic_handler::backtrace
