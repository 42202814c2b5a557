#include "bootstrap/datadir/data_dirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/cleanup/clean.h"
#include "bootstrap/fs_util.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {

namespace {

struct DirGuard {
  DIR* dir;
  ~DirGuard() {
    if (dir) ::closedir(dir);
  }
};

// Which of the two top directories is handled: the texts and flags differ.
struct TopDir {
  const fs::path& path;
  std::string_view not_empty_key;
  bool& created;
  bool& existed;
};

Result<void> create_or_adopt(const TopDir& dir, unsigned mode) {
  auto state = check_dir(dir.path);
  if (!state) return std::unexpected(state.error());
  const std::string shown = path_utils::display(dir.path);
  switch (*state) {
    case DirState::Missing: {
      logging::print_title(i18n::I18n::i18n("print_start_create_data_directory", {{"file", shown}}));
      std::error_code ec;
      fs::create_directories(dir.path, ec);
      if (ec) return std::unexpected(io_error(ec));
      if (auto r = set_permission(dir.path, mode); !r) return r;
      dir.created = true;
      logging::info("Ok");
      return {};
    }
    case DirState::Empty: {
      logging::info(i18n::I18n::i18n("print_fix_permissions", {{"file", shown}}));
      if (auto r = set_permission(dir.path, mode); !r) return r;
      dir.existed = true;
      return {};
    }
    case DirState::DotFile:
      return std::unexpected(error::PathError::build(
          i18n::I18n::i18n("error_create_directory_dot", {{"path", shown}})));
    case DirState::LostFound:
      return std::unexpected(error::PathError::build(
          i18n::I18n::i18n("error_create_directory_mount", {{"path", shown}})));
    case DirState::NotEmpty: {
      auto exe = path_utils::current_exe();
      if (!exe) return std::unexpected(exe.error());
      return std::unexpected(error::PathError::build(i18n::I18n::i18n(
          dir.not_empty_key, {{"path", shown}, {"progname", path_utils::display(*exe)}})));
    }
    case DirState::File:
      return std::unexpected(error::PathError::build(
          i18n::I18n::i18n("error_file_instead_of_directory", {{"path", shown}})));
  }
  return {};
}

// Both paths are canonical; "." components in the middle do not count.
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

Result<void> make_dir_with_mode(const fs::path& path, unsigned mode) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(io_error(ec));
  return set_permission(path, mode);
}

}  // namespace

unsigned dir_mode(const params::Opt& opt) { return opt.allow_group_access ? 0750 : 0700; }
unsigned file_mode(const params::Opt& opt) { return opt.allow_group_access ? 0640 : 0600; }

Result<DirState> check_dir(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DirState::Missing;
  if (S_ISREG(st.st_mode)) return DirState::File;
  if (!S_ISDIR(st.st_mode)) return DirState::Missing;
  DirGuard dir{::opendir(path.c_str())};
  if (!dir.dir) return std::unexpected(last_io_error());
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(last_io_error());
      return DirState::Empty;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.starts_with('.')) return DirState::DotFile;
    if (name == "lost+found") return DirState::LostFound;
    return DirState::NotEmpty;
  }
}

Result<void> set_permission(const fs::path& path, unsigned mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_io_error());
  // Keep set-user-ID, set-group-ID and sticky bits; replace the permission bits.
  const mode_t new_mode = static_cast<mode_t>((st.st_mode & 07777000) | mode);
  if (::chmod(path.c_str(), new_mode) != 0) return std::unexpected(last_io_error());
  return {};
}

Result<void> create_main_dirs(params::Opt& opt, clean::Clean& clean) {
  const unsigned mode = dir_mode(opt);
  const fs::path data_dir = opt.get_data_dir();
  const fs::path wal_dir = opt.wal_dir;

  if (auto r = create_or_adopt({data_dir, "error_create_data_directory_not_empty", clean.data_dir_created,
                                clean.data_dir_existed},
                               mode);
      !r)
    return r;
  if (auto r = create_or_adopt({wal_dir, "error_create_wal_directory_not_empty", clean.wal_dir_created,
                                clean.wal_dir_existed},
                               mode);
      !r)
    return r;

  std::error_code ec;
  fs::path canonical_data = fs::canonical(data_dir, ec);
  if (ec) return std::unexpected(io_error(ec));
  opt.set_data_dir(canonical_data);
  fs::path canonical_wal = fs::canonical(wal_dir, ec);
  if (ec) return std::unexpected(io_error(ec));
  opt.wal_dir = canonical_wal;

  if (!same_path(canonical_data / "./pg_wal", canonical_wal)) {
    fs::create_directory_symlink(canonical_wal, canonical_data / "pg_wal", ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  return {};
}

Result<void> create_subdirs(const params::Opt& opt) {
  logging::print_title(i18n::I18n::i18n("print_create_subdirs"));
  const unsigned mode = dir_mode(opt);
  const fs::path& data_dir = opt.get_data_dir();
  for (std::string_view sub : kSubdirs) {
    if (auto r = make_dir_with_mode(data_dir / sub, mode); !r) return r;
  }
  if (auto r = make_dir_with_mode(opt.wal_dir / "archive_status", mode); !r) return r;
  logging::info("Ok");
  return write_version_file(data_dir, std::nullopt);
}

Result<void> write_version_file(const fs::path& dir, const std::optional<fs::path>& sub) {
  const fs::path target = sub ? dir / *sub : dir;
  if (auto r = write_whole_file(target / "PG_VERSION", kPgVersion, false); !r) return r;
  return write_whole_file(target / "ORVIK_VERSION", kOrvikVersion, false);
}

}  // namespace orvik_bootstrap::bootstrap
