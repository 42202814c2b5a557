// Where the WAL directory may lie relative to the data directory.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::params {

namespace {

// The absolute path with links resolved as far as it exists, the rest as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path real = fs::weakly_canonical(absolute, ec);
  if (ec) real = absolute.lexically_normal();
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();  // "data/" names "data"
  return real;
}

// Whether `inner` is `outer` or lies below it, component by component.
bool within(const fs::path& inner, const fs::path& outer) {
  const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

BootstrapError refused(std::string_view key, const Opt& opt) {
  return BootstrapError(error::ParamsError{i18n::I18n::i18n(
      key, {{"wal", path_utils::display(opt.wal_dir)}, {"data", path_utils::display(opt.get_data_dir())}})});
}

}  // namespace

Result<void> check_wal_dir_placement(const Opt& opt) {
  const fs::path data = resolved(opt.get_data_dir());
  const fs::path wal = resolved(opt.wal_dir);
  // Where the WAL goes without -X.
  if (wal == data / "pg_wal") return {};
  // The server treats everything in the data directory as its own (it empties
  // pg_snapshots at recovery, for one), and removing either directory on
  // failure would remove the other.
  if (wal == data) return std::unexpected(refused("error_wal_dir_is_data_dir", opt));
  if (within(wal, data)) return std::unexpected(refused("error_wal_dir_inside_data_dir", opt));
  if (within(data, wal)) return std::unexpected(refused("error_data_dir_inside_wal_dir", opt));
  return {};
}

}  // namespace orvik_bootstrap::params
