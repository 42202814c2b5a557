#include "bootstrap/cleanup/clean.h"

#include <exception>
#include <system_error>

#include "bootstrap/error.h"
#include "bootstrap/logging.h"
#include "bootstrap/path_utils.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::clean {

namespace {

void report_failure(std::string_view error_key, const std::error_code& ec) {
  const std::string text = error::IoError::from_errno(ec.value()).display();
  logging::info(i18n::I18n::i18n(error_key, {{"error", text}}));
}

}  // namespace

Clean Clean::new_(bool no_clean, fs::path data_dir, fs::path wal_dir) {
  return Clean(no_clean, std::move(data_dir), std::move(wal_dir));
}

Clean::Clean(bool nc, fs::path d, fs::path w) : data_dir(std::move(d)), wal_dir(std::move(w)), no_clean(nc) {}

Clean::~Clean() {
  if (success) return;
  // A destructor must not throw; a failure here can only lose a notice.
  try {
    logging::info("");
    if (no_clean) {
      if (data_dir_created || data_dir_existed) path_utils::print_path_info("warning_nocleanup_orvikdata", data_dir);
      if (wal_dir_created || wal_dir_existed) path_utils::print_path_info("warning_nocleanup_waldir", wal_dir);
      return;
    }
    if (wal_dir_created) {
      path_utils::print_path_info("info_remove_waldata", wal_dir);
      remove_dir("error_remove_wal", wal_dir, true);
    } else if (wal_dir_existed) {
      path_utils::print_path_info("info_remove_waldata_content", wal_dir);
      remove_dir("error_remove_wal_content", wal_dir, false);
    }
    if (data_dir_created) {
      path_utils::print_path_info("info_remove_orvikdata", data_dir);
      remove_dir("error_remove_orvikdata", data_dir, true);
    } else if (data_dir_existed) {
      path_utils::print_path_info("info_remove_orvikdata_content", data_dir);
      remove_dir("error_remove_orvikdata_content", data_dir, false);
    }
  } catch (const std::exception&) {
  }
}

void Clean::remove_dir(std::string_view error_key, const fs::path& path, bool whole) {
  std::error_code ec;
  if (whole) {
    // remove_all removes a link as a link and never follows it.
    fs::remove_all(path, ec);
    if (ec) report_failure(error_key, ec);
    return;
  }
  fs::directory_iterator it(path, ec);
  if (ec) return report_failure(error_key, ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    // A link to a directory counts as a directory here; remove_all still removes only the link.
    // A dangling link is no directory: the status error only says so.
    std::error_code status_ec;
    if (fs::is_directory(entry, status_ec)) fs::remove_all(entry, ec);
    else fs::remove(entry, ec);
    if (ec) return report_failure(error_key, ec);
  }
  if (ec) report_failure(error_key, ec);
}

}  // namespace orvik_bootstrap::clean
