// The value types of the command line and the data-directory accessors.
#include "bootstrap/params/params.h"

#include <array>
#include <utility>

namespace orvik_bootstrap::params {

namespace {

// option_text and parse_auth_method both search this table, so its spellings are both what is
// printed and what is accepted.
constexpr std::array<std::pair<AuthMethod, std::string_view>, 14> kAuthMethods = {{
    {AuthMethod::Trust, "trust"},
    {AuthMethod::Reject, "reject"},
    {AuthMethod::ScramSha256, "scram-sha-256"},
    {AuthMethod::Md5, "md5"},
    {AuthMethod::Password, "password"},
    {AuthMethod::Radius, "radius"},
    {AuthMethod::Pam, "pam"},
    {AuthMethod::Bsd, "bsd"},
    {AuthMethod::Ldap, "ldap"},
    {AuthMethod::Peer, "peer"},
    {AuthMethod::Ident, "ident"},
    {AuthMethod::Gss, "gss"},
    {AuthMethod::Sspi, "sspi"},
    {AuthMethod::Cert, "cert"},
}};

// Only ASCII letters are folded; any other byte, including those of UTF-8 sequences, is copied
// unchanged.
std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// The parser guarantees a data directory; without one this throws, which ends
// the program as an internal failure rather than reading an empty value.
const std::filesystem::path& Opt::get_data_dir() const { return orvik_data ? *orvik_data : data_dir.value(); }

void Opt::set_data_dir(std::filesystem::path path) {
  (orvik_data ? *orvik_data : data_dir.emplace()) = std::move(path);
}

std::string_view option_text(AuthMethod m) {
  for (const auto& [method, text] : kAuthMethods)
    if (method == m) return text;
  // All 14 enumerators are in the table, so this is reached only by a value outside them.
  return "trust";
}

Result<AuthMethod> parse_auth_method(std::string_view text) {
  const std::string lower = ascii_lower(text);
  // The underscore spelling is checked before the table, so "SCRAM_SHA_256" lower-cases to it and
  // maps to ScramSha256.
  if (lower == "scram_sha_256") return AuthMethod::ScramSha256;
  for (const auto& [method, name] : kAuthMethods)
    if (lower == name) return method;
  // The error carries the text as given, not its lower-cased form.
  return std::unexpected(BootstrapError(error::AuthMethodError{std::string(text)}));
}

// Every provider other than Icu, which means Libc, gets "c".
std::string_view catalog_letter(LocaleProvider p) { return p == LocaleProvider::Icu ? "i" : "c"; }

Result<LocaleProvider> parse_locale_provider(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "libc") return LocaleProvider::Libc;
  if (lower == "icu") return LocaleProvider::Icu;
  return std::unexpected(BootstrapError(error::LocaleProvider{std::string(text)}));
}

}  // namespace orvik_bootstrap::params
