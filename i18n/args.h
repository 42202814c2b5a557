#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace i18n {

// A named argument's value: a text, or a number written in plain decimal digits.
using ArgValue = std::variant<std::string, std::uint64_t>;
using Args = std::map<std::string, ArgValue, std::less<>>;

}  // namespace i18n
