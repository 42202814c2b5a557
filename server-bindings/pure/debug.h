#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Helpers for the debug forms of error values: quoted strings with escapes,
// optional values as "Some(..)" or "None".
namespace orvikx::pure::debug {

std::string quoted(std::string_view s);

template <typename T, typename F>
std::string optional(const std::optional<T>& v, F&& render) {
  return v ? "Some(" + render(*v) + ")" : std::string("None");
}

}  // namespace orvikx::pure::debug
