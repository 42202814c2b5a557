// Finding the server executable next to this program and checking its version.
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "bootstrap/install/child_process.h"
#include "bootstrap/install/library.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/utf8_lossy.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::library {

namespace fs = std::filesystem;

namespace {

// Set by the first successful lookup only: a failed one is repeated on the next use.
// It holds the path's own bytes, so that the server can be started from a
// directory whose name is not UTF-8; messages show it through utf8_lossy.
std::optional<std::string> g_server_executable;

}  // namespace

Result<fs::path> find_other_exec(std::string_view name, std::string_view version_line) {
  auto exe = path_utils::current_exe();
  if (!exe) return std::unexpected(exe.error());
  std::error_code ec;
  const fs::path self = fs::canonical(*exe, ec);
  if (ec) return std::unexpected(error::io_error_at(error::PathAction::Access, *exe, ec));

  auto dir = path_utils::get_current_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path candidate = *dir / name;

  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0) {
    // Where it was looked for tells the user which installation is incomplete.
    const std::string why = error::IoError::last_os_error().display();
    return std::unexpected(BootstrapError(error::PathError::build(i18n::I18n::i18n(
        "error_server_not_found",
        {{"path", path_utils::display(candidate)}, {"progname", path_utils::display(self)}, {"error", why}}))));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(BootstrapError(error::PathError::build(
        i18n::I18n::i18n("error_file_not_exists", {{"name", path_utils::display(candidate)}}))));

  auto output = child_process::run_collect(candidate, {"-V"});
  if (!output) return std::unexpected(output.error());

  // The version may be split over lines; only containment counts.
  std::string found = utf8_lossy(output->out);
  for (char& c : found)
    if (c == '\n') c = ' ';
  std::string_view expected = version_line;
  while (!expected.empty() && expected.back() == '\n') expected.remove_suffix(1);
  if (found.find(expected) != std::string::npos) return candidate;

  return std::unexpected(BootstrapError(error::Runtime{i18n::I18n::i18n(
      "error_orvik_version", {{"orvik", std::string(name)},
                              {"path", path_utils::display(candidate)},
                              {"progname", path_utils::display(self)},
                              {"orvik_version", found},
                              {"bootstrap_version", std::string(expected)}})}));
}

Result<std::string> server_executable() {
  if (g_server_executable) return *g_server_executable;
  auto found = find_other_exec("orvik", kServerVersionLine);
  if (!found) return std::unexpected(found.error());
  g_server_executable = found->native();
  return *g_server_executable;
}

}  // namespace orvik_bootstrap::library
