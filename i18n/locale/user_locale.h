#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace i18n::locale {

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The user's locale as a language tag, taken from LC_ALL, else LANG: the
// codeset and modifier are dropped and "_" becomes "-", so "ru_RU.UTF-8"
// gives "ru-RU". The C and POSIX locales, and no locale at all, give "".
std::string user_locale_tag(const EnvLookup& env);

// Looks the variable up in the process environment.
std::optional<std::string> process_env(std::string_view name);

}  // namespace i18n::locale
