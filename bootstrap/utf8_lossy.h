#pragma once

#include <string>
#include <string_view>

namespace orvik_bootstrap {

// The bytes as text: each maximal invalid UTF-8 subsequence becomes one U+FFFD,
// valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orvik_bootstrap
