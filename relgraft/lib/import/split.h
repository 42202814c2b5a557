#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace relgraft {

// The text before and after the first occurrence of `sep`, which belongs to
// neither part; none when it does not occur.
inline std::optional<std::pair<std::string_view, std::string_view>> split(std::string_view text, char sep) {
  const auto at = text.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(text.substr(0, at), text.substr(at + 1));
}

// The same at the last occurrence.
inline std::optional<std::pair<std::string_view, std::string_view>> split_r(std::string_view text, char sep) {
  const auto at = text.rfind(sep);
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(text.substr(0, at), text.substr(at + 1));
}

}  // namespace relgraft
