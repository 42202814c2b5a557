// Placeholder: installation lookup.
#include "bootstrap/library.h"

namespace orvik_bootstrap::library {
// Every function here ignores its arguments and returns a Runtime error with the text "not built
// yet", so each caller takes its failure path.
Result<void> set_locale_orvikservice() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<void> setup_orvikdata(const std::filesystem::path&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::filesystem::path> find_other_exec(std::string_view, std::string_view) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::string> server_executable() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::string> get_info_version() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
// No settings are printed and no file is looked at, even with --show.
Result<DataFilePaths> setup_data_file_paths(const params::Opt&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::string> generate_start_help(const std::filesystem::path&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::library
