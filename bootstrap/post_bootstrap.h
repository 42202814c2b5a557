/*
 * Declares the post_bootstrap step, which takes the options, data file paths and superuser
 * password; Opt is only forward-declared here.
 */
#pragma once

#include <string>

#include "bootstrap/error.h"
#include "bootstrap/library.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::post_bootstrap {

Result<void> post_bootstrap(const params::Opt& opt, const library::DataFilePaths& paths, const std::string& password);

}  // namespace orvik_bootstrap::post_bootstrap
