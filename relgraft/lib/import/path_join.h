#pragma once

#include <string>
#include <string_view>

namespace relgraft {

// `base` and `rest` joined by one '/'; an empty base leaves `rest` relative
// to the working directory.
inline std::string join_path(std::string_view base, std::string_view rest) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += rest;
  return out;
}

}  // namespace relgraft
