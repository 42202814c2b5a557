/*
 * Creates the fixed subdirectory tree of a new data directory and its version files, and supplies
 * the permission helpers for the cluster's files. check_dir classifies a path from stat and the
 * directory's first entry. set_permission replaces the permission bits and keeps the special bits.
 * create_subdirs makes every directory with dir_mode, then writes the version files with
 * file_mode.
 */
#include "bootstrap/datadir/data_dirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/fs_util.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {

namespace {

// Closes the stream on every return from check_dir, read errors included.
struct DirGuard {
  DIR* dir;
  ~DirGuard() {
    if (dir) ::closedir(dir);
  }
};

// create_directories also makes missing parents and succeeds when the directory already exists.
// The mode is then set explicitly, so an existing directory gets it too.
Result<void> make_dir_with_mode(const fs::path& path, unsigned mode) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(error::io_error_at(error::PathAction::CreateDirectory, path, ec));
  return set_permission(path, mode);
}

}  // namespace

unsigned dir_mode(const params::Opt& opt) { return opt.allow_group_access ? 0750 : 0700; }
unsigned file_mode(const params::Opt& opt) { return opt.allow_group_access ? 0640 : 0600; }

Result<DirState> check_dir(const fs::path& path) {
  struct stat st;
  // Any stat failure counts as Missing, and so does anything that is neither a regular file nor a
  // directory.
  if (::stat(path.c_str(), &st) != 0) return DirState::Missing;
  if (S_ISREG(st.st_mode)) return DirState::File;
  if (!S_ISDIR(st.st_mode)) return DirState::Missing;
  DirGuard dir{::opendir(path.c_str())};
  if (!dir.dir) return std::unexpected(error::last_io_error_at(error::PathAction::Access, path));
  while (true) {
    // readdir returns null both at the end and on error; errno, cleared before the call, tells the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(error::last_io_error_at(error::PathAction::Access, path));
      return DirState::Empty;
    }
    const std::string_view name = entry->d_name;
    // Only the first entry other than . and .. decides the state.
    if (name == "." || name == "..") continue;
    if (name.starts_with('.')) return DirState::DotFile;
    if (name == "lost+found") return DirState::LostFound;
    return DirState::NotEmpty;
  }
}

Result<void> set_permission(const fs::path& path, unsigned mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(error::last_io_error_at(error::PathAction::Access, path));
  // Keep set-user-ID, set-group-ID and sticky bits; replace the permission bits.
  const mode_t new_mode = static_cast<mode_t>((st.st_mode & 07777000) | mode);
  if (::chmod(path.c_str(), new_mode) != 0)
    return std::unexpected(error::last_io_error_at(error::PathAction::ChangeMode, path));
  return {};
}

Result<void> create_subdirs(const params::Opt& opt) {
  logging::print_title(i18n::I18n::i18n("print_create_subdirs"));
  const unsigned mode = dir_mode(opt);
  const fs::path& data_dir = opt.get_data_dir();
  for (std::string_view sub : kSubdirs) {
    if (auto r = make_dir_with_mode(data_dir / sub, mode); !r) return r;
  }
  // archive_status goes into wal_dir, which may lie outside the data directory.
  if (auto r = make_dir_with_mode(opt.wal_dir / "archive_status", mode); !r) return r;
  logging::info("Ok");
  return write_version_file(data_dir, std::nullopt, file_mode(opt));
}

Result<void> write_version_file(const fs::path& dir, const std::optional<fs::path>& sub, unsigned mode) {
  const fs::path target = sub ? dir / *sub : dir;
  if (auto r = write_whole_file(target / "PG_VERSION", kPgVersion, mode, false); !r) return r;
  return write_whole_file(target / "ORVIK_VERSION", kOrvikVersion, mode, false);
}

}  // namespace orvik_bootstrap::bootstrap
