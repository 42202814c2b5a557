#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/error.h"
#include "bootstrap/install/library.h"

namespace orvik_bootstrap::params { struct Opt; }
namespace orvik_bootstrap::bootstrap { class ScriptsAhead; }

namespace orvik_bootstrap::post_bootstrap {

// Feeds the command list from build_commands, prepared meanwhile, to one single-user run.
Result<void> post_bootstrap(const params::Opt& opt, bootstrap::ScriptsAhead& scripts);

// The ordered command list. Every SQL statement ends with ";" and an empty line,
// which ends a statement for the single-user server; every file is read here.
Result<std::vector<std::string>> build_commands(const params::Opt& opt, const library::DataFilePaths& paths,
                                                const std::string& password);

// Appends each line of the SQL file as a command, then a command of two line feeds
// that ends a statement the file left open.
Result<void> load_sql_from_file(const std::filesystem::path& directory, std::string_view name,
                                std::vector<std::string>& commands);

// Registers a built-in extension as installed, owned by the superuser.
void add_1_c_extension(std::vector<std::string>& commands, std::string_view name, std::string_view superuser);

}  // namespace orvik_bootstrap::post_bootstrap
