#pragma once

#include <string_view>

namespace i18n::catalogs {

// The Fluent sources of orvik_bootstrap's catalogs, embedded at build time.
extern const std::string_view en;
extern const std::string_view ru;

}  // namespace i18n::catalogs
