#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrap/locale/encoding.h"
#include "bootstrap/error.h"

namespace orvik_bootstrap::params {

enum class AuthMethod { Trust, Reject, ScramSha256, Md5, Password, Radius, Pam, Bsd, Ldap, Peer, Ident, Gss, Sspi, Cert };

// The option text: accepted on the command line and shown wherever the method is written.
std::string_view option_text(AuthMethod m);
// Lower-cases the input; "scram_sha_256" is accepted too. AuthMethodError otherwise.
Result<AuthMethod> parse_auth_method(std::string_view text);

enum class LocaleProvider { Libc, Icu };

// "c" for libc, "i" for ICU: what the bootstrap script gets.
std::string_view catalog_letter(LocaleProvider p);
Result<LocaleProvider> parse_locale_provider(std::string_view text);

struct LocaleConfig {
  // Empty means "not given".
  std::string lc_collate;
  std::string lc_ctype;
  std::string lc_monetary;
  std::string lc_numeric;
  std::string lc_time;
  std::string lc_messages;
  bool no_locale = false;
};

// The parsed command line, completed in place by validation and by create_main_dirs.
struct Opt {
  std::optional<std::filesystem::path> orvik_data;  // -D, --data-dir, --pgdata (or PGDATA)
  encoding::Encoding encoding = encoding::Encoding::Utf8;
  std::optional<std::string> locale;
  LocaleConfig locale_config;
  std::string text_search_config;
  AuthMethod auth = AuthMethod::Trust;
  std::optional<AuthMethod> auth_local;
  std::optional<AuthMethod> auth_host;
  bool pwprompt = false;
  std::optional<std::filesystem::path> pwfile;
  std::string username;
  bool debug = false;
  bool show = false;
  bool no_clean = false;
  bool no_sync = false;
  bool sync_only = false;
  std::filesystem::path wal_dir = "./pg_wal";
  std::filesystem::path share_dir = "../share";
  std::uint32_t wal_seg_size_mb = 16;
  bool data_checksums = false;
  bool allow_group_access = false;
  std::optional<std::filesystem::path> data_dir;  // the positional argument
  std::optional<std::string> icu_locale;
  LocaleProvider locale_provider = LocaleProvider::Libc;

  // The -D value when there is one, else the positional one (the parser guarantees one).
  // Named apart from the positional field, which C++ cannot share a name with.
  const std::filesystem::path& get_data_dir() const;
  // Rewrites whichever of the two the program uses.
  void set_data_dir(std::filesystem::path path);

  AuthMethod local_method() const { return auth_local.value_or(auth); }
  AuthMethod host_method() const { return auth_host.value_or(auth); }
};

Result<void> validate_and_set_default_params(Opt& opt);

// Refuses a WAL directory that is the data directory or lies inside it (other
// than its pg_wal), and a data directory inside the WAL directory. Links are
// resolved as far as the paths exist; `wal_dir` is already absolute or joined
// to the data directory.
Result<void> check_wal_dir_placement(const Opt& opt);

// Refuses the superuser of the operating system; fills an empty `username`
// with the name of the user `effective_uid`. Validation calls it with the
// process's effective user.
Result<void> complete_username(std::string& username, unsigned effective_uid);

// Refuses a superuser name that the server would refuse: one beginning with
// "pg_", the reserved "public" and "none", one the server does not allow as the
// owner of an extension, and one longer than a role name can be.
Result<void> check_superuser_name(std::string_view name);

// The canonical locale name of one category; `value` empty means "from the environment".
Result<void> set_and_check_locale(std::string& value, const std::optional<std::string>& locale, int category);

// Every cluster is UTF8: another encoding is a logged notice and is replaced.
void setup_encoding(Opt& opt);

// The first line of the password file, without its line end.
Result<std::string> read_password_file(const std::filesystem::path& path);
// Asks twice on the terminal without echo.
Result<std::string> get_su_pwd();
// Refuses a password with a NUL byte, and an empty one when the local or host
// method needs a password: what either source gave, before anything is created.
Result<void> check_superuser_password(const Opt& opt, std::string_view password);

}  // namespace orvik_bootstrap::params
