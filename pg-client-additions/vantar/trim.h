#pragma once

#include <string>
#include <string_view>

namespace vantar {

// libpq's messages end with a line feed; a cause is shown without it.
inline std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return std::string(text);
}

}  // namespace vantar
