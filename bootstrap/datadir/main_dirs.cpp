// The two top directories of a new cluster: made or adopted, locked for the
// whole run, recorded in the clean-up guard, and replaced by their canonical paths.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "bootstrap/cleanup/clean.h"
#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/datadir/data_dirs.h"
#include "bootstrap/dir_lock.h"
#include "bootstrap/error.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {

namespace {

using error::IoError;
using error::PathAction;

// Which of the two top directories is handled: the texts and flags differ.
struct TopDir {
  const fs::path& path;
  std::string_view not_empty_key;
  bool& created;
  bool& existed;
};

// Tries when the directory goes away, is swapped or appears between two of our
// steps: each of these means that some other process is at work on it.
constexpr int kTries = 5;

BootstrapError in_use(const fs::path& path) {
  return error::PathError::build(i18n::I18n::i18n("error_directory_in_use", {{"path", path_utils::display(path)}}));
}
BootstrapError in_use(const TopDir& dir) { return in_use(dir.path); }

bool held_by_us(const std::vector<DirLock>& locks, const fs::path& path) {
  return std::ranges::any_of(locks, [&](const DirLock& held) { return held.holds(path); });
}

// The directories that `path` lies in: the innermost that exists, and the
// missing ones below it, outermost first, as the path names them.
struct Above {
  fs::path existing;
  std::vector<fs::path> missing;
};

Above directories_above(const fs::path& path) {
  std::error_code ec;
  fs::path dir = fs::absolute(path, ec);
  if (ec) dir = path;
  if (!dir.has_filename()) dir = dir.parent_path();  // "data/" names "data"
  Above above;
  for (dir = dir.parent_path(); !fs::is_directory(dir, ec) && dir != dir.parent_path(); dir = dir.parent_path())
    above.missing.push_back(dir);
  std::ranges::reverse(above.missing);
  above.existing = dir;
  return above;
}

// `dir` and every directory above it, outermost first.
std::vector<fs::path> with_parents(fs::path dir) {
  std::vector<fs::path> all;
  for (; !dir.empty(); dir = dir.parent_path()) {
    all.push_back(dir);
    if (dir == dir.parent_path()) break;
  }
  std::ranges::reverse(all);
  return all;
}

// Holds a directory above one of the run's own, shared: true when it is held
// (or is the run's own already), false when nothing is there. Another run
// holding it is refused. One that cannot be opened or locked here is passed
// over: no run holds it, since a run makes its directories readable by their
// owner, who runs both, and another user cannot get inside them at all.
Result<bool> hold_above(const fs::path& path, std::vector<DirLock>& locks) {
  if (held_by_us(locks, path)) return true;
  auto taken = DirLock::take(path, DirLock::Mode::Shared);
  if (!taken) return true;
  if (auto* lock = std::get_if<DirLock>(&*taken)) {
    locks.push_back(std::move(*lock));
    return true;
  }
  if (std::get<DirLock::Refusal>(*taken) == DirLock::Refusal::Absent) return false;
  return std::unexpected(in_use(path));
}

// Holds every directory above `path` shared: those that exist, on their real
// paths with links resolved, and with `make_missing` also the missing ones,
// made one by one and each held before the next, so that no other run can
// take one meanwhile.
Result<void> hold_directories_above(const fs::path& path, std::vector<DirLock>& locks, bool make_missing) {
  const Above above = directories_above(path);
  std::error_code ec;
  fs::path real = fs::canonical(above.existing, ec);
  if (ec) real = above.existing.lexically_normal();
  for (const fs::path& dir : with_parents(real)) {
    auto held = hold_above(dir, locks);
    if (!held) return std::unexpected(held.error());
    // Gone since it was seen a moment ago: some other process is at work there.
    if (!*held) return std::unexpected(in_use(dir));
  }
  if (!make_missing) return {};
  for (const fs::path& dir : above.missing) {
    if (::mkdir(dir.c_str(), 0777) != 0) {
      const int err = errno;
      if (err != EEXIST) return std::unexpected(error::io_error_at(PathAction::CreateDirectory, dir, IoError::from_errno(err)));
      if (!fs::is_directory(dir, ec))
        return std::unexpected(error::io_error_at(PathAction::CreateDirectory, dir, IoError::from_errno(ENOTDIR)));
    }
    auto held = hold_above(dir, locks);
    if (!held) return std::unexpected(held.error());
    if (!*held) return std::unexpected(in_use(dir));
  }
  return {};
}

// Why a directory that is there cannot be taken (any state but Missing and Empty).
BootstrapError refusal(const TopDir& dir, DirState state) {
  const std::string shown = path_utils::display(dir.path);
  switch (state) {
    case DirState::DotFile:
      return error::PathError::build(i18n::I18n::i18n("error_create_directory_dot", {{"path", shown}}));
    case DirState::LostFound:
      return error::PathError::build(i18n::I18n::i18n("error_create_directory_mount", {{"path", shown}}));
    case DirState::NotEmpty: {
      auto exe = path_utils::current_exe();
      if (!exe) return exe.error();
      return error::PathError::build(
          i18n::I18n::i18n(dir.not_empty_key, {{"path", shown}, {"progname", path_utils::display(*exe)}}));
    }
    case DirState::File:
    case DirState::Missing:
    case DirState::Empty:
      break;
  }
  return error::PathError::build(i18n::I18n::i18n("error_file_instead_of_directory", {{"path", shown}}));
}

// Makes the directory itself, never taking one that is there already: false
// when a directory appeared there meanwhile. Missing parents are made as well,
// and held like the others above it.
Result<bool> make_directory_exclusively(const fs::path& path, std::vector<DirLock>& locks) {
  const fs::path target = path.has_filename() ? path : path.parent_path();  // "data/" names "data"
  if (auto r = hold_directories_above(target, locks, true); !r) return std::unexpected(r.error());
  if (::mkdir(target.c_str(), 0777) == 0) return true;
  const int err = errno;
  std::error_code ec;
  if (err == EEXIST && fs::is_directory(target, ec)) return false;
  return std::unexpected(error::io_error_at(PathAction::CreateDirectory, target, IoError::from_errno(err)));
}

// A missing directory: made and locked by this run, or false when another
// process made it first (it is then locked like any existing directory).
Result<bool> create_new(const TopDir& dir, unsigned mode, std::vector<DirLock>& locks) {
  auto made = make_directory_exclusively(dir.path, locks);
  if (made && !*made) return false;
  logging::print_title(
      i18n::I18n::i18n("print_start_create_data_directory", {{"file", path_utils::display(dir.path)}}));
  if (!made) return std::unexpected(made.error());
  // Another run that found it between our mkdir and our lock owns it now.
  auto taken = DirLock::take(dir.path);
  if (!taken) return std::unexpected(taken.error());
  auto* lock = std::get_if<DirLock>(&*taken);
  if (!lock) return std::unexpected(in_use(dir));
  auto state = check_dir(dir.path);
  if (!state) return std::unexpected(state.error());
  if (*state != DirState::Empty) return std::unexpected(in_use(dir));
  if (auto r = set_permission(dir.path, mode); !r) return std::unexpected(r.error());
  locks.push_back(std::move(*lock));
  dir.created = true;
  logging::info("Ok");
  return true;
}

// Nothing that opens as a directory is at the path: a file is refused, a
// missing directory is made. False when a directory appeared meanwhile.
Result<bool> create_absent(const TopDir& dir, unsigned mode, std::vector<DirLock>& locks) {
  auto state = check_dir(dir.path);
  if (!state) return std::unexpected(state.error());
  if (*state == DirState::File) return std::unexpected(refusal(dir, *state));
  if (*state != DirState::Missing) return false;
  return create_new(dir, mode, locks);
}

Result<void> adopt(const TopDir& dir, unsigned mode, std::optional<DirLock> lock, std::vector<DirLock>& locks) {
  logging::info(i18n::I18n::i18n("print_fix_permissions", {{"file", path_utils::display(dir.path)}}));
  if (auto r = set_permission(dir.path, mode); !r) return r;
  if (lock) locks.push_back(std::move(*lock));
  dir.existed = true;
  return {};
}

// The directory is locked before it is looked at, and stays locked until the
// run has ended and cleaned up: a second run on it is refused at once and
// removes nothing, and a directory is never taken over from another run.
Result<void> create_or_adopt(const TopDir& dir, unsigned mode, std::vector<DirLock>& locks) {
  // Nothing inside a directory that another run holds: its clean-up would remove it.
  if (auto r = hold_directories_above(dir.path, locks, false); !r) return r;
  // A WAL directory that is the data directory itself is already this run's;
  // one above the data directory is held too, and is not empty.
  const bool ours = held_by_us(locks, dir.path);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::optional<DirLock> lock;
    if (!ours) {
      auto taken = DirLock::take(dir.path);
      if (!taken) return std::unexpected(taken.error());
      if (const auto* refused = std::get_if<DirLock::Refusal>(&*taken)) {
        if (*refused == DirLock::Refusal::Busy) return std::unexpected(in_use(dir));
        if (*refused == DirLock::Refusal::Replaced) continue;
        auto made = create_absent(dir, mode, locks);
        if (!made) return std::unexpected(made.error());
        if (*made) return {};
        continue;
      }
      lock.emplace(std::move(std::get<DirLock>(*taken)));
    }
    auto state = check_dir(dir.path);
    if (!state) return std::unexpected(state.error());
    if (*state == DirState::Empty) return adopt(dir, mode, std::move(lock), locks);
    if (*state != DirState::Missing) return std::unexpected(refusal(dir, *state));
  }
  return std::unexpected(in_use(dir));
}

// Both paths are canonical; "." components in the middle do not count.
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

Result<void> create_main_dirs(params::Opt& opt, clean::Clean& clean) {
  const unsigned mode = dir_mode(opt);
  const fs::path data_dir = opt.get_data_dir();
  const fs::path wal_dir = opt.wal_dir;

  if (auto r = create_or_adopt({data_dir, "error_create_data_directory_not_empty", clean.data_dir_created,
                                clean.data_dir_existed},
                               mode, clean.locks);
      !r)
    return r;
  if (auto r = create_or_adopt({wal_dir, "error_create_wal_directory_not_empty", clean.wal_dir_created,
                                clean.wal_dir_existed},
                               mode, clean.locks);
      !r)
    return r;

  std::error_code ec;
  fs::path canonical_data = fs::canonical(data_dir, ec);
  if (ec) return std::unexpected(error::io_error_at(PathAction::Access, data_dir, ec));
  opt.set_data_dir(canonical_data);
  fs::path canonical_wal = fs::canonical(wal_dir, ec);
  if (ec) return std::unexpected(error::io_error_at(PathAction::Access, wal_dir, ec));
  opt.wal_dir = canonical_wal;

  if (!same_path(canonical_data / "./pg_wal", canonical_wal)) {
    const fs::path link = canonical_data / "pg_wal";
    fs::create_directory_symlink(canonical_wal, link, ec);
    if (ec) return std::unexpected(error::io_error_at(PathAction::Link, link, ec));
  }
  return {};
}

}  // namespace orvik_bootstrap::bootstrap
