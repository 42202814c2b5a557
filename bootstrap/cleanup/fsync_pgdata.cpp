#include "bootstrap/cleanup/fsync_pgdata.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "bootstrap/install/interrupt.h"
#include "bootstrap/logging.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::fsync_pgdata {

namespace {

enum class Kind { File, Directory };
using Action = std::function<Result<void>(const fs::path&, Kind)>;

BootstrapError walk_error(const fs::path& path, int code) {
  return BootstrapError(error::WalkDirError{path, error::IoError::from_errno(code)});
}

BootstrapError sync_error(const fs::path& path, int code) {
  return error::io_error_at(error::PathAction::Sync, path, error::IoError::from_errno(code));
}

// Bounds the walk: a deeper tree can only come from a link loop or damage.
constexpr int kMaxDepth = 256;

// Contents before the directory itself; links are not followed.
Result<void> walk(const fs::path& dir, const Action& action, int depth) {
  if (depth > kMaxDepth) return std::unexpected(walk_error(dir, ELOOP));
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(walk_error(dir, errno));
  std::vector<std::pair<fs::path, unsigned char>> entries;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(dir / name, e->d_type);
  }
  const int read_errno = errno;
  ::closedir(d);
  if (read_errno != 0) return std::unexpected(walk_error(dir, read_errno));

  for (const auto& [path, type] : entries) {
    unsigned char kind = type;
    if (kind == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) return std::unexpected(walk_error(path, errno));
      kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (kind == DT_DIR) {
      if (auto r = walk(path, action, depth + 1); !r) return r;
    } else if (kind == DT_REG) {
      if (auto r = action(path, Kind::File); !r) return r;
    }
  }
  return action(dir, Kind::Directory);
}

Result<void> flush(const fs::path& path, int flags) {
  // A signal ends the sync between two files.
  if (auto r = interrupt::check(); !r) return r;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sync_error(path, errno));
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(sync_error(path, code));
  }
  ::close(fd);
  return {};
}

// Asks the kernel to start writing the file's dirty pages without waiting
// for them: the second pass then waits for all files at once instead of one
// after the other. 0 or the errno of the request.
int request_write_back(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return 0;
  if (errno != ENOSYS) return errno;
#endif
  // Only a hint where the request above is missing: the second pass flushes anyway.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return 0;
}

// The root itself is followed when it is a link (pg_wal may lead to a WAL
// directory elsewhere); links below it are not.
Result<void> walk_root(const fs::path& root, const Action& action) {
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return std::unexpected(walk_error(root, errno));
  if (S_ISREG(st.st_mode)) return action(root, Kind::File);
  return walk(root, action, 0);
}

fs::path parent_of(const fs::path& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p.parent_path();
}

}  // namespace

Result<void> walkdir(const fs::path& root, const std::function<Result<void>(const fs::path&)>& action) {
  return walk_root(root, [&](const fs::path& p, Kind kind) -> Result<void> {
    if (kind == Kind::File) return action(p);
    return {};
  });
}

Result<void> pre_sync_fname(const fs::path& path) {
  if (auto r = interrupt::check(); !r) return r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sync_error(path, errno));
  const int code = request_write_back(fd);
  ::close(fd);
  if (code != 0) return std::unexpected(sync_error(path, code));
  return {};
}

Result<void> fsync_fname(const fs::path& path) { return flush(path, O_WRONLY); }

Result<void> fsync_pgdata(const fs::path& data_dir, const fs::path& wal_dir) {
  logging::print_title(i18n::I18n::i18n("log_start_sync_data"));
  const fs::path tablespaces = data_dir / "pg_tblspc";
  const fs::path roots[] = {data_dir, wal_dir, tablespaces};

  const Action pre_sync = [](const fs::path& p, Kind kind) -> Result<void> {
    if (kind == Kind::File) return pre_sync_fname(p);
    return {};
  };
  // Directories are flushed after their contents, so that new entries are durable.
  const Action sync = [](const fs::path& p, Kind kind) -> Result<void> {
    if (kind == Kind::File) return fsync_fname(p);
    return flush(p, O_RDONLY | O_DIRECTORY);
  };
  for (const auto& root : roots)
    if (auto r = walk_root(root, pre_sync); !r) return r;
  for (const auto& root : roots)
    if (auto r = walk_root(root, sync); !r) return r;
  // The entries of the two top directories in their parents.
  for (const auto& root : {data_dir, wal_dir}) {
    if (auto r = flush(parent_of(root), O_RDONLY | O_DIRECTORY); !r) return r;
  }
  logging::info("Ok");
  return {};
}

}  // namespace orvik_bootstrap::fsync_pgdata
