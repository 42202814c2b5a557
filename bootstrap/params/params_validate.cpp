// Completing and checking the parsed command line before anything is created.
#include <clocale>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bootstrap/locale/icu_locale.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::params {

namespace {

using i18n::I18n;

BootstrapError params_error(std::string description) {
  return BootstrapError(error::ParamsError{std::move(description)});
}

bool is_invalid_local(AuthMethod m) {
  return m == AuthMethod::Ident || m == AuthMethod::Gss || m == AuthMethod::Sspi || m == AuthMethod::Cert;
}

bool needs_password(AuthMethod m) {
  return m == AuthMethod::ScramSha256 || m == AuthMethod::Md5 || m == AuthMethod::Password;
}

// Refuses to go on without a superuser password when the local or else the host
// method asks for one.
Result<void> refuse_without_password(const Opt& opt) {
  for (auto [method, connection] : {std::pair{opt.local_method(), "local"}, std::pair{opt.host_method(), "host"}})
    if (needs_password(method))
      return std::unexpected(params_error(I18n::i18n("error_params_password_required", {{"name", connection}})));
  return {};
}

Result<void> check_auth_methods(const Opt& opt) {
  const AuthMethod local = opt.local_method();
  const AuthMethod host = opt.host_method();
  if (is_invalid_local(local))
    return std::unexpected(params_error(
        I18n::i18n("error_params_auth", {{"name", std::string(option_text(local))}, {"connection", "local"}})));
  if (host == AuthMethod::Peer)
    return std::unexpected(
        params_error(I18n::i18n("error_params_auth", {{"name", "peer"}, {"connection", "host"}})));
  if (opt.pwprompt || opt.pwfile) return {};
  return refuse_without_password(opt);
}

bool is_power_of_two(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

Result<void> complete_share_dir(Opt& opt) {
  if (!opt.share_dir.is_absolute()) {
    auto absolute = path_utils::make_absolute_path(opt.share_dir);
    if (!absolute) return std::unexpected(absolute.error());
    opt.share_dir = std::move(*absolute);
    return {};
  }
  std::error_code ec;
  auto canonical = std::filesystem::canonical(opt.share_dir, ec);
  if (ec) return std::unexpected(error::io_error_at(error::PathAction::Access, opt.share_dir, ec));
  opt.share_dir = std::move(canonical);
  return {};
}

Result<void> check_icu_locale(const Opt& opt) {
  const bool icu = opt.locale_provider == LocaleProvider::Icu;
  if (opt.icu_locale && !icu) return std::unexpected(params_error(I18n::i18n("error_icu_locale")));
  // An empty ICU locale would only make the server fail during bootstrap.
  if (icu && (!opt.icu_locale || opt.icu_locale->empty()))
    return std::unexpected(params_error(I18n::i18n("error_icu_locale_must_be")));
  // The value goes into the bootstrap script: only a locale name may get there.
  if (icu && !locale_name::is_icu_locale_name(*opt.icu_locale))
    return std::unexpected(params_error(I18n::i18n("error_icu_locale_invalid", {{"name", *opt.icu_locale}})));
  return {};
}

Result<void> check_locales(Opt& opt) {
  // As its help says, --no-locale is --locale=C: a category without an option
  // of its own must not fall back on the environment.
  // Constructed anew: GCC 12 misreads an assignment of the literal as overlapping copies.
  if (opt.locale_config.no_locale) opt.locale.emplace("C");
  LocaleConfig& lc = opt.locale_config;
  const std::pair<std::string*, int> categories[] = {
      {&lc.lc_collate, LC_COLLATE}, {&lc.lc_ctype, LC_CTYPE}, {&lc.lc_monetary, LC_MONETARY},
      {&lc.lc_numeric, LC_NUMERIC}, {&lc.lc_time, LC_TIME},   {&lc.lc_messages, LC_MESSAGES},
  };
  for (auto [value, category] : categories)
    if (auto r = set_and_check_locale(*value, opt.locale, category); !r) return r;
  logging::info(I18n::i18n("print_many_locales", {{"collate", lc.lc_collate},
                                                  {"ctype", lc.lc_ctype},
                                                  {"messages", lc.lc_messages},
                                                  {"monetary", lc.lc_monetary},
                                                  {"numeric", lc.lc_numeric},
                                                  {"time", lc.lc_time}}));
  if (opt.locale_provider == LocaleProvider::Icu) logging::info("ICU locale: " + *opt.icu_locale);
  return {};
}

// The user database's name for `uid`, or nothing when it has no entry.
std::optional<std::string> user_name(uid_t uid) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(uid, &entry, buf.data(), buf.size(), &found);
    if (rc == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    return std::string(found->pw_name);
  }
  return std::nullopt;
}

}  // namespace

Result<void> complete_username(std::string& username, unsigned effective_uid) {
  // The server refuses to run as root, so a root-owned cluster would be unusable
  // whatever superuser name is chosen.
  if (effective_uid == 0) return std::unexpected(params_error(I18n::i18n("error_params_root_user")));
  if (!username.empty()) return {};
  auto name = user_name(static_cast<uid_t>(effective_uid));
  if (!name) return std::unexpected(params_error(I18n::i18n("error_cannot_get_effective_user")));
  username = path_utils::display(std::filesystem::path(*name));
  return {};
}

Result<void> check_superuser_password(const Opt& opt, std::string_view password) {
  // The server would stop at the statement that sets it, and show that statement.
  if (password.find('\0') != std::string_view::npos)
    return std::unexpected(params_error(I18n::i18n("error_password_nul")));
  // Under password authentication an empty password would let nobody in.
  if (password.empty()) return refuse_without_password(opt);
  return {};
}

Result<void> validate_and_set_default_params(Opt& opt) {
  if (opt.no_clean) logging::warn(I18n::i18n("warning_nocleanup"));
  if (auto r = check_auth_methods(opt); !r) return r;
  if (!is_power_of_two(opt.wal_seg_size_mb))
    return std::unexpected(params_error(I18n::i18n("error_params_wal_seg_size")));
  if (opt.wal_dir.is_relative()) opt.wal_dir = opt.get_data_dir() / opt.wal_dir;
  if (!opt.sync_only) {
    if (auto r = check_wal_dir_placement(opt); !r) return r;
  }
  if (auto r = complete_share_dir(opt); !r) return r;
  if (auto r = complete_username(opt.username, geteuid()); !r) return r;
  if (auto r = check_superuser_name(opt.username); !r) return r;
  if (auto r = check_icu_locale(opt); !r) return r;
  if (auto r = check_locales(opt); !r) return r;
  setup_encoding(opt);
  if (auto r = encoding::set_search_config(opt); !r) return r;
  logging::info(I18n::i18n(opt.data_checksums ? "print_data_checksums_enabled" : "print_data_checksums_disabled"));
  return {};
}

}  // namespace orvik_bootstrap::params
