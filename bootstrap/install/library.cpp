/*
 * Sets the environment variables the server tools read, turns a dotted version into a fixed-width
 * form, and builds the localized start hint. Paths start from path_utils::get_current_dir, and any
 * error it gives is passed up unchanged.
 */
#include "bootstrap/install/library.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bootstrap/params/parse_int.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/utf8_lossy.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::library {

namespace fs = std::filesystem;

Result<void> set_locale_orvikservice() {
  const char* current = std::getenv("PGSYSCONFDIR");
  // An existing value is kept only when it is non-empty and utf8_lossy leaves it unchanged, that
  // is, when it is valid UTF-8.
  if (current && *current && utf8_lossy(current) == current) return {};
  auto dir = path_utils::get_current_dir();
  if (!dir) return std::unexpected(dir.error());
  // The "../" is not resolved; the path goes into the environment as written.
  const fs::path etc = *dir / "../etc";
  ::setenv("PGSYSCONFDIR", etc.c_str(), 1);
  return {};
}

Result<void> setup_orvikdata(const fs::path& path) {
  std::error_code ec;
  // The error code is dropped, so a missing path, a file and a path that cannot be examined all
  // give the same Runtime error.
  if (!fs::is_directory(path, ec))
    return std::unexpected(BootstrapError(
        error::Runtime{i18n::I18n::i18n("error_cannot_read_folder") + " " + path_utils::display(path)}));
  ::setenv("PGDATA", path.c_str(), 1);
  return {};
}

Result<std::string> get_info_version(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = version.find('.', start);
    // Empty pieces are kept: "15..1" splits into "15", "" and "1", and the empty one then fails to
    // parse.
    parts.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  auto number = [&](std::size_t i) -> Result<std::uint32_t> {
    // A missing part is parsed as empty text, so "15" alone fails at the minor number with the
    // empty-string parse error.
    auto n = parse_unsigned<std::uint32_t>(i < parts.size() ? parts[i] : std::string_view{});
    if (!n) return std::unexpected(BootstrapError(n.error()));
    return *n;
  };
  auto major = number(0);
  if (!major) return std::unexpected(major.error());
  auto minor = number(1);
  if (!minor) return std::unexpected(minor.error());
  std::uint32_t patch = 0;
  if (parts.size() > 2) {
    auto p = number(2);
    if (!p) return std::unexpected(p.error());
    patch = *p;
  }
  char buf[64];
  // The widths are minimums: "123.4" gives "123.04.0000". Three 32-bit values of at most ten
  // digits each fit in the buffer.
  std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", *major, *minor, patch);
  std::string result = buf;
  // Only the fourth part is appended: "9.6.3.rc1.x" also gives "09.06.0003rc1".
  if (parts.size() > 3) result += parts[3];
  return result;
}

Result<std::string> get_info_version() { return get_info_version(kServerVersion); }

Result<std::string> generate_start_help(const fs::path& data_dir) {
  auto dir = path_utils::get_current_dir();
  if (!dir) return std::unexpected(dir.error());
  // The log file name is itself a localized text.
  std::string cmd = path_utils::display(*dir / "orvik_ctl") + " -D " + path_utils::display(data_dir) + " -l " +
                    i18n::I18n::i18n("logfile") + " start";
  return i18n::I18n::i18n("print_success", {{"cmd", cmd}});
}

}  // namespace orvik_bootstrap::library
