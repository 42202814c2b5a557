#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/error.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::library {

inline constexpr std::string_view kServerVersion = "15.10";
inline constexpr std::string_view kServerVersionLine = "orvik (ORVIK) 15.10\n";

// The installation files, each the share directory joined with its name, in check order.
struct DataFilePaths {
  std::filesystem::path share_dir;
  std::vector<std::filesystem::path> files;
  std::filesystem::path file(std::string_view name) const { return share_dir / name; }
};

// Sets PGSYSCONFDIR to <program dir>/../etc when it is unset, empty or not valid UTF-8.
Result<void> set_locale_orvikservice();
// Sets PGDATA to `path` when it is an existing directory; Runtime otherwise.
Result<void> setup_orvikdata(const std::filesystem::path& path);
// The program `name` next to the running executable, after its -V check.
Result<std::filesystem::path> find_other_exec(std::string_view name, std::string_view version_line);
// The server executable: looked up on first use and kept for the rest of the run.
// The text holds the path's bytes as they are; show it through utf8_lossy.
Result<std::string> server_executable();
// The server version in three parts: "15.10" -> "15.10.0000".
Result<std::string> get_info_version();
// The same for any version text: at least two, two and four digits, then a
// fourth part unchanged ("9.6.3.rc1" -> "09.06.0003rc1"); Parse for a bad number.
Result<std::string> get_info_version(std::string_view version);
// The installation file list; prints the settings with --show or --debug.
Result<DataFilePaths> setup_data_file_paths(const params::Opt& opt);
// The localized start hint naming orvik_ctl.
Result<std::string> generate_start_help(const std::filesystem::path& data_dir);

}  // namespace orvik_bootstrap::library
