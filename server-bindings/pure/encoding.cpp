#include "server-bindings/pure/encoding.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "server-bindings/pure/utf8.h"

namespace orvikx::pure::encoding {

namespace {

constexpr std::size_t kLongestCharacterInput = 16;

// Lower case, as the server shows bytes; upper case for code points.
std::string hex(std::uint32_t value, int digits, bool upper = false) {
  const char* const alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = alphabet[value & 0xF];
  return out;
}

// The code point of one whole, valid UTF-8 sequence.
char32_t code_point(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(sequence[i]); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

// How a report shows what could not be converted.
std::string escaped(std::string_view sequence) {
  if (utf8::validate(sequence)) {
    const char32_t c = code_point(sequence);
    return "<U+" + hex(c, c > 0xFFFF ? 6 : 4, true) + ">";
  }
  std::string out;
  for (char b : sequence) out += "<0x" + hex(static_cast<std::uint8_t>(b), 2) + ">";
  return out;
}

}  // namespace

std::string ConversionError::to_string() const {
  switch (kind) {
    case Kind::Invalid: return "invalid byte sequence for encoding \"" + to + "\": " + sequence;
    case Kind::NoConversion:
      return "default conversion function for encoding \"" + from + "\" to \"" + to + "\" does not exist";
    case Kind::Untranslatable: break;
  }
  return "character with byte sequence " + sequence + " in encoding \"" + from + "\" has no equivalent in encoding \"" +
         to + "\"";
}

std::string byte_sequence(std::string_view bytes) {
  std::string out;
  for (char b : bytes) out += (out.empty() ? "0x" : " 0x") + hex(static_cast<std::uint8_t>(b), 2);
  return out;
}

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Step ascii_step(std::string_view piece) {
  const auto end = std::find_if(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::size_t consumed = static_cast<std::size_t>(end - piece.begin());
  if (consumed == piece.size()) return Step{std::string(piece), consumed, 0};
  const auto lead = static_cast<unsigned char>(piece[consumed]);
  const std::size_t stuck = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return Step{std::string(piece.substr(0, consumed)), consumed, stuck};
}

namespace {

// Appends the converted text to `out` up to the first character that does
// not convert, which it gives.
std::optional<Stuck> convert_into(std::string& out, std::string_view text, const Converter& step,
                                  std::size_t piece_size) {
  piece_size = std::max(piece_size, kLongestCharacterInput);
  std::size_t at = 0;
  // Every round takes at least one byte or ends.
  while (at < text.size()) {
    const std::size_t length = std::min(piece_size, text.size() - at);
    const Step done = step(text.substr(at, length));
    out += done.converted;
    const std::size_t consumed = std::min(done.consumed, length);
    const bool cut = at + length < text.size();
    // A piece that was cut may end inside a character: the next round starts there.
    if (consumed == length || (consumed > 0 && cut)) {
      at += consumed;
      continue;
    }
    const std::size_t stuck = std::clamp<std::size_t>(done.stuck, 1, text.size() - at - consumed);
    return Stuck{at + consumed, text.substr(at + consumed, stuck)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, Stuck> convert(std::string_view text, const Converter& step, std::size_t piece_size) {
  std::string out;
  if (auto stuck = convert_into(out, text, step, piece_size)) return std::unexpected(*stuck);
  return out;
}

std::string convert_for_report(std::string_view utf8, const Converter& step, std::size_t piece_size,
                               const TargetCharacter& target) {
  std::string out;
  std::string_view rest = utf8;
  // Every round takes at least one byte.
  while (auto stuck = convert_into(out, rest, step, piece_size)) {
    const bool is_utf8 = static_cast<bool>(utf8::validate(stuck->sequence));
    if (!is_utf8 && target) {
      const std::string_view at = rest.substr(stuck->offset);
      const std::size_t length = target(at);
      if (length > 0 && length <= at.size()) {
        out += at.substr(0, length);
        rest.remove_prefix(stuck->offset + length);
        continue;
      }
    }
    // A byte that starts no UTF-8 character goes alone: what follows it may convert.
    const std::string_view sequence = is_utf8 ? stuck->sequence : stuck->sequence.substr(0, 1);
    out += escaped(sequence);
    rest.remove_prefix(stuck->offset + sequence.size());
  }
  return out;
}

}  // namespace orvikx::pure::encoding
