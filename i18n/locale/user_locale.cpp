/*
 * Turns LC_ALL, else LANG, read through an injected lookup, into a language tag. process_env
 * supplies the real environment, and tests pass a map-backed lookup.
 */
#include "i18n/locale/user_locale.h"

#include <cstdlib>

namespace i18n::locale {

namespace {

// An empty variable counts as unset, as it does for setlocale().
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string user_locale_tag(const EnvLookup& env) {
  std::optional<std::string> value = non_empty(env, "LC_ALL");
  if (!value) value = non_empty(env, "LANG");
  if (!value) return "";

  // find_first_of gives npos when there is neither '.' nor '@', and substr(0, npos) then keeps the
  // whole value; "de_DE.ISO-8859-1@euro" is cut at the '.' to "de_DE".
  std::string tag = value->substr(0, value->find_first_of(".@"));
  if (tag == "C" || tag == "POSIX") return "";
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace i18n::locale
