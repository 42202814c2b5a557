/*
 * Resolves paths against the running executable's directory, never the working directory, and
 * renders paths for messages. make_absolute_path calls get_current_dir, which calls current_exe to
 * read the /proc/self/exe link. Each failure comes back as a BootstrapError naming the path
 * concerned.
 */
#include "bootstrap/path_utils.h"

#include <system_error>

#include "bootstrap/logging.h"
#include "bootstrap/utf8_lossy.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::path_utils {

namespace fs = std::filesystem;

using error::PathAction;

std::string display(const fs::path& path) { return utf8_lossy(path.native()); }

Result<fs::path> current_exe() {
  std::error_code ec;
  const fs::path self = "/proc/self/exe";
  fs::path exe = fs::read_symlink(self, ec);
  if (ec) return std::unexpected(error::io_error_at(PathAction::Access, self, ec));
  return exe;
}

Result<fs::path> get_current_dir() {
  auto exe = current_exe();
  if (!exe) return std::unexpected(exe.error());
  fs::path parent = exe->parent_path();
  // Refuses a target with no directory part, whose parent is empty, and a root path, whose parent
  // is itself.
  if (parent.empty() || parent == *exe)
    return std::unexpected(
        BootstrapError(error::PathError::build(i18n::I18n::i18n("error_cannot_get_current_directory"))));
  std::error_code ec;
  fs::path dir = fs::canonical(parent, ec);
  if (ec) return std::unexpected(error::io_error_at(PathAction::Access, parent, ec));
  return dir;
}

Result<fs::path> make_absolute_path(const fs::path& path) {
  auto dir = get_current_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  // An absolute `path` replaces the directory in the join.
  fs::path absolute = fs::canonical(*dir / path, ec);
  // canonical fails when the joined path does not exist, and the error then names the joined path.
  if (ec) return std::unexpected(error::io_error_at(PathAction::Access, *dir / path, ec));
  return absolute;
}

std::string make_path_info(std::string_view key, const fs::path& path) {
  return i18n::I18n::i18n(key, {{"path", display(path)}});
}

void print_path_info(std::string_view key, const fs::path& path) { logging::info(make_path_info(key, path)); }

}  // namespace orvik_bootstrap::path_utils
