#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/error.h"
#include "bootstrap/install/library.h"

namespace orvik_bootstrap::params { struct Opt; }
namespace orvik_bootstrap::clean { class Clean; }

namespace orvik_bootstrap::bootstrap {

class ScriptsAhead;

enum class DirState { Missing, Empty, DotFile, LostFound, NotEmpty, File };

Result<DirState> check_dir(const std::filesystem::path& path);
Result<void> set_permission(const std::filesystem::path& path, unsigned mode);
Result<void> create_main_dirs(params::Opt& opt, clean::Clean& clean);
// PG_VERSION and ORVIK_VERSION in `dir` or `dir`/`sub`, with exactly the permission bits `mode`.
Result<void> write_version_file(const std::filesystem::path& dir, const std::optional<std::filesystem::path>& sub,
                                unsigned mode);
// The server inputs come from `scripts`, prepared meanwhile.
Result<void> initialize_data_directory(const params::Opt& opt, const library::DataFilePaths& paths,
                                       ScriptsAhead& scripts);

}  // namespace orvik_bootstrap::bootstrap
