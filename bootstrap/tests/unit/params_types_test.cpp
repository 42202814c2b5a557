/*
 * Checks the text forms of the parameter enums and where Opt keeps the data directory. option_text
 * and parse_auth_method must round-trip all fourteen AuthMethod values. Parsing ignores letter
 * case and takes underscores for the hyphens in "scram-sha-256", but keeps a rejected text exactly
 * as typed. get_data_dir and set_data_dir must agree on which field is in use.
 */
#include <gtest/gtest.h>

#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"

namespace orvik_bootstrap::params {
namespace {

TEST(ParamsTypes, AuthMethodTextsRoundTrip) {
  const std::pair<AuthMethod, const char*> methods[] = {
      {AuthMethod::Trust, "trust"}, {AuthMethod::Reject, "reject"}, {AuthMethod::ScramSha256, "scram-sha-256"},
      {AuthMethod::Md5, "md5"},     {AuthMethod::Password, "password"}, {AuthMethod::Radius, "radius"},
      {AuthMethod::Pam, "pam"},     {AuthMethod::Bsd, "bsd"},       {AuthMethod::Ldap, "ldap"},
      {AuthMethod::Peer, "peer"},   {AuthMethod::Ident, "ident"},   {AuthMethod::Gss, "gss"},
      {AuthMethod::Sspi, "sspi"},   {AuthMethod::Cert, "cert"},
  };
  for (const auto& [method, text] : methods) {
    EXPECT_EQ(option_text(method), text);
    auto parsed = parse_auth_method(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, method) << text;
  }
}

TEST(ParamsTypes, ParsingIgnoresLetterCaseAndKeepsTheRejectedTextAsTyped) {
  testing_support::install_logger_and_catalogs();
  // An all-underscore spelling is accepted, while "scram_sha-256", which mixes the two, is among
  // the rejected texts below.
  EXPECT_EQ(parse_auth_method("SCRAM_SHA_256"), AuthMethod::ScramSha256);
  EXPECT_EQ(parse_auth_method("scram_sha_256"), AuthMethod::ScramSha256);
  EXPECT_EQ(parse_auth_method("Md5"), AuthMethod::Md5);
  EXPECT_EQ(parse_locale_provider("LIBC"), LocaleProvider::Libc);
  EXPECT_EQ(parse_locale_provider("Icu"), LocaleProvider::Icu);

  // "Trust " shows that surrounding blanks are not trimmed, and "" that an empty text is rejected,
  // not defaulted.
  for (const char* bad : {"", "scram", "Trust ", "md-5", "scram_sha-256"}) {
    auto r = parse_auth_method(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    ASSERT_TRUE(r.error().is<error::AuthMethodError>());
    // The error keeps the text as typed, not a lowered or rewritten form.
    EXPECT_EQ(r.error().as<error::AuthMethodError>().auth_method, bad);
  }
  auto p = parse_locale_provider("ICU4C");
  ASSERT_FALSE(p.has_value());
  // Provider and method errors name their kind differently: "locale provider" against
  // "AuthMethod".
  EXPECT_EQ(p.error().display(), "'\u2068ICU4C\u2069' is not a valid value for locale provider.");
  EXPECT_EQ(parse_auth_method("Kerberos").error().display(), "'\u2068Kerberos\u2069' is not a valid value for AuthMethod.");
}

TEST(ParamsTypes, CatalogLetters) {
  EXPECT_EQ(catalog_letter(LocaleProvider::Libc), "c");
  EXPECT_EQ(catalog_letter(LocaleProvider::Icu), "i");
}

// Once orvik_data is set it wins, and set_data_dir writes to whichever field get_data_dir read.
// Traced: data_dir=/pos gives /pos, and the set changes data_dir to /pos2. Then orvik_data=/opt
// gives /opt, and the set changes only orvik_data to /canonical, leaving data_dir at /pos2.
TEST(ParamsTypes, DataDirPrefersTheOptionValue) {
  Opt o;
  o.data_dir = "/pos";
  EXPECT_EQ(o.get_data_dir(), "/pos");
  o.set_data_dir("/pos2");
  EXPECT_EQ(*o.data_dir, "/pos2");
  o.orvik_data = "/opt";
  EXPECT_EQ(o.get_data_dir(), "/opt");
  o.set_data_dir("/canonical");
  EXPECT_EQ(*o.orvik_data, "/canonical");
  EXPECT_EQ(*o.data_dir, "/pos2");
}

}  // namespace
}  // namespace orvik_bootstrap::params
