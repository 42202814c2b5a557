// Placeholder: the data directory.
#include "bootstrap/bootstrap.h"

namespace orvik_bootstrap::bootstrap {
// Each function here ignores its arguments and returns the same Runtime error, so a caller only
// ever takes the failure branch of the Result.
Result<DirState> check_dir(const std::filesystem::path&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<void> set_permission(const std::filesystem::path&, unsigned) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
// The options and the clean-up guard arrive by non-const reference, yet nothing in them is changed
// and no directory flag of the guard is set.
Result<void> create_main_dirs(params::Opt&, clean::Clean&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<void> write_version_file(const std::filesystem::path&, const std::optional<std::filesystem::path>&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<void> initialize_data_directory(const params::Opt&, const library::DataFilePaths&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
// No command list is produced; the error is the only result.
Result<std::vector<std::string>> bootstrap_template1(const params::Opt&, const library::DataFilePaths&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::bootstrap
