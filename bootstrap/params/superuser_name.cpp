// The superuser names that the server would refuse, refused before anything is
// created: the server would stop after most of the work, and for a reserved
// name at the statement that sets the password.
#include <algorithm>
#include <string_view>

#include "bootstrap/params/params.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::params {

namespace {

using i18n::I18n;

// The server keeps a role name of at most 63 bytes; a longer one it cuts short
// in some places and refuses in others.
constexpr std::size_t kMaxNameBytes = 63;

Result<void> refuse(std::string_view key, std::string_view name, i18n::Args more = {}) {
  more.emplace("name", std::string(name));
  return std::unexpected(BootstrapError(error::ParamsError{I18n::i18n(key, more)}));
}

// What the server does not allow in the owner of an extension, and the
// superuser owns the built-in ones.
bool unfit_for_extension_owner(std::string_view name) {
  if (name.find_first_of("\"$'\\\n\r") != std::string_view::npos) return true;
  return std::ranges::any_of(std::initializer_list<std::string_view>{"--", "/*", "*/"},
                             [&](std::string_view mark) { return name.find(mark) != std::string_view::npos; });
}

}  // namespace

Result<void> check_superuser_name(std::string_view name) {
  if (name.starts_with("pg_")) return refuse("error_params_username", name, {{"prefix", std::string("pg_")}});
  // As role names these stand for all roles and for none.
  if (name == "public" || name == "none") return refuse("error_params_username_reserved", name);
  if (unfit_for_extension_owner(name)) return refuse("error_params_username_characters", name);
  if (name.size() > kMaxNameBytes) return refuse("error_params_username_long", name);
  return {};
}

}  // namespace orvik_bootstrap::params
