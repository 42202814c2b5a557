/*
 * Checks and repairs UTF-8. sequence_at measures one sequence or reports where it breaks and how
 * many bytes to skip; validate stops at the first break, and to_string_lossy replaces each break
 * by U+FFFD.
 */
#include "server-bindings/pure/utf8.h"

namespace orvikx::pure::utf8 {

namespace {

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the sequence at `i`, or the error at `i`.
std::expected<std::size_t, Utf8Error> sequence_at(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char first = at(i);
  if (first < 0x80) return 1;
  auto fail = [&](std::optional<std::uint8_t> len) { return std::unexpected(Utf8Error{i, len}); };
  std::size_t width = 0;
  // Bytes 0x80-0xC1 and 0xF5-0xFF cannot start a sequence: they are stray continuations, overlong
  // two-byte forms or values above U+10FFFF.
  if (first >= 0xC2 && first <= 0xDF) width = 2;
  else if (first >= 0xE0 && first <= 0xEF) width = 3;
  else if (first >= 0xF0 && first <= 0xF4) width = 4;
  else return fail(1);
  // Input that ends inside a sequence gives no error length, marking it incomplete rather than
  // invalid.
  if (i + 1 >= s.size()) return fail(std::nullopt);
  unsigned char second = at(i + 1);
  bool second_ok = false;
  switch (width) {
    case 2: second_ok = is_cont(second); break;
    case 3:
      // The second-byte ranges refuse overlong three-byte forms (E0), surrogates (ED), overlong
      // four-byte forms (F0) and values past U+10FFFF (F4).
      second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && is_cont(second)) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                  (first >= 0xEE && is_cont(second));
      break;
    case 4:
      second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && is_cont(second)) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
      break;
  }
  if (!second_ok) return fail(1);
  for (std::size_t k = 2; k < width; ++k) {
    if (i + k >= s.size()) return fail(std::nullopt);
    // The error length counts the bytes before the bad one: E2 82 41 gives 2, and 41 is then read
    // anew as the start of the next sequence.
    if (!is_cont(at(i + k))) return fail(static_cast<std::uint8_t>(k));
  }
  return width;
}

}  // namespace

std::string Utf8Error::to_string() const {
  if (error_len)
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " + std::to_string(valid_up_to);
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::string Utf8Error::debug() const {
  std::string len = error_len ? "Some(" + std::to_string(*error_len) + ")" : std::string("None");
  return "Utf8Error { valid_up_to: " + std::to_string(valid_up_to) + ", error_len: " + len + " }";
}

std::expected<std::string_view, Utf8Error> validate(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto n = sequence_at(bytes, i);
    if (!n) return std::unexpected(n.error());
    i += *n;
  }
  return bytes;
}

std::string to_string_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto n = sequence_at(bytes, i);
    if (n) {
      out.append(bytes.substr(i, *n));
      i += *n;
      continue;
    }
    out += "\xEF\xBF\xBD";
    // An incomplete tail is replaced by a single U+FFFD, so 61 E2 82 gives "a" followed by U+FFFD.
    i += n.error().error_len ? *n.error().error_len : bytes.size() - i;
  }
  return out;
}

}  // namespace orvikx::pure::utf8
