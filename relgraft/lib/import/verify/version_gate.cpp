/*
 * Checks that a remote server's version() answer names the ORVIK product and a version of at least
 * kMinimumRemoteVersion. orvik_version_number trims the text with leading_space and
 * trailing_space, reads up to three dot-separated parts through leading_number, and packs them as
 * major * 1000000 + minor * 1000 + patch. check_remote_version strips kProductPrefix first and
 * unpacks the number again for its error text.
 */
#include "relgraft/lib/import/verify/version_gate.h"

#include <array>
#include <string>

namespace relgraft {

namespace {

// Compared byte for byte, the trailing space included, so an answer in another case or without the
// space is refused.
constexpr std::string_view kProductPrefix = "ORVIK ";

// Length of the white-space character that starts `s` (Unicode White_Space
// in UTF-8), or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  // ASCII white space is one byte long: the space, and tab through carriage return.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  static constexpr std::array<std::string_view, 18> kWide = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F"};
  for (std::string_view w : kWide)
    if (s.starts_with(w)) return w.size();
  if (s.starts_with("\u3000")) return 3;
  return 0;
}

// Tests the last byte first, then asks leading_space whether the final two, then three, bytes are
// exactly one white-space character.
std::size_t trailing_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s.back());
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Multi-byte white space is two or three bytes long.
  for (std::size_t n : {2u, 3u})
    if (s.size() >= n && leading_space(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim(std::string_view s) {
  // Strips one character at a time until neither end has white space; an input of only white space
  // becomes empty.
  for (std::size_t n; (n = leading_space(s)) > 0;) s.remove_prefix(n);
  for (std::size_t n; (n = trailing_space(s)) > 0;) s.remove_suffix(n);
  return s;
}

// The leading digits of a part as a number; none when there are none or
// they do not fit.
std::optional<std::int64_t> leading_number(std::string_view part) {
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    // An int64 overflow gives none rather than a wrapped number, so the scan stops there and that
    // part and those after it stay 0.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
      return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t orvik_version_number(std::string_view text) {
  text = trim(text);
  std::array<std::int64_t, 3> parts{0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dot = text.find('.');
    // substr with npos takes the rest of the text. For example, "1.5.2-beta" gives parts 1, 5 and
    // 2 (1005002), and "1.5" gives 1, 5 and 0 (1005000); text after the third part is never read.
    const auto number = leading_number(text.substr(0, dot));
    if (!number) break;
    parts[i] = *number;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // A version too large to compute is certainly new enough.
  __int128 v = static_cast<__int128>(parts[0]) * 1000000 + static_cast<__int128>(parts[1]) * 1000 + parts[2];
  // The parts are non-negative and at most INT64_MAX, so the __int128 sum cannot overflow before
  // this clamp.
  if (v > INT64_MAX) return INT64_MAX;
  return static_cast<std::int64_t>(v);
}

std::expected<void, Error> check_remote_version(std::optional<std::string_view> answer) {
  // A NULL answer becomes empty text and so fails the prefix test.
  const std::string_view text = answer.value_or("");
  if (!text.starts_with(kProductPrefix)) return std::unexpected(Error(errors::Custom{"Remote server must be ORVIK-server."}));
  const std::int64_t v = orvik_version_number(text.substr(kProductPrefix.size()));
  if (v >= kMinimumRemoteVersion) return {};
  // Unpacks the packed number, so 1004009 is shown as 1.4.9.
  return std::unexpected(Error(errors::Custom{
      "You must use at least 1.5.0 version ORVIK-server but used: " + std::to_string(v / 1000000) + "." +
      std::to_string((v / 1000) % 1000) + "." + std::to_string(v % 1000)}));
}

}  // namespace relgraft
