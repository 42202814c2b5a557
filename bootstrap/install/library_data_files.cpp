// The installation's share files: the --show listing and the check that they exist.
#include <sys/stat.h>

#include <array>

#include "bootstrap/install/library.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/utf8_lossy.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::library {

namespace fs = std::filesystem;

namespace {

// The files are checked in this order, and the first one missing names the error.
constexpr std::array<std::string_view, 11> kDataFiles = {
    "postgres.bki",           "orvik.conf.sample",      "metrics_config.toml.sample",
    "orvik_hba.conf.sample",  "orvik_ident.conf.sample", "snowball_create.sql",
    "information_schema.sql", "sql_features.txt",       "system_constraints.sql",
    "system_functions.sql",   "system_views.sql",
};

// stat follows symbolic links, so a link to a regular file passes, while a dangling link or a
// directory fails.
bool is_regular_after_links(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void> print_settings(const params::Opt& opt) {
  // The version line is logged at error level; the other lines are logged at info level.
  logging::error(std::string("VERSION=") + std::string(kServerVersion));
  logging::info("ORVIK_DATA=" + path_utils::display(opt.get_data_dir()));
  logging::info("share_path=" + path_utils::display(opt.share_dir));
  // Printing needs the server lookup, so a missing server or a wrong -V output stops both --show
  // and --debug.
  auto server = server_executable();
  if (!server) return std::unexpected(server.error());
  logging::info("ORVIK_PATH=" + utf8_lossy(*server));
  logging::info("ORVIK_SUPERUSERNAME=" + opt.username);
  logging::info("ORVIK_BKI=postgres.bki");
  logging::info("METRICS_CONFIG_SAMPLE=metrics_config.toml.sample");
  logging::info("ORVIK_CONF_SAMPLE=orvik.conf.sample");
  logging::info("ORVIK_HBA_SAMPLE=orvik_hba.conf.sample");
  logging::info("ORVIK_IDENT_SAMPLE=orvik_ident.conf.sample");
  return {};
}

}  // namespace

Result<DataFilePaths> setup_data_file_paths(const params::Opt& opt) {
  DataFilePaths paths;
  paths.share_dir = opt.share_dir;
  // The paths are built before any check, so --show returns them unchecked.
  for (std::string_view name : kDataFiles) paths.files.push_back(opt.share_dir / name);

  if (opt.show || opt.debug) {
    auto printed = print_settings(opt);
    if (!printed) return std::unexpected(printed.error());
  }
  // --show ends after printing; --debug prints and then still runs the existence check.
  if (opt.show) return paths;

  for (const fs::path& file : paths.files) {
    // The loop stops at the first entry that is not a regular file.
    if (is_regular_after_links(file)) continue;
    return std::unexpected(BootstrapError(
        error::Runtime{i18n::I18n::i18n("error_wrong_install", {{"name", path_utils::display(file)}})}));
  }
  return paths;
}

}  // namespace orvik_bootstrap::library
