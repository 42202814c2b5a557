#include "bootstrap/utf8_lossy.h"

#include <cstddef>

namespace orvik_bootstrap {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t width;      // 0 for a byte that never starts a sequence
  unsigned char low;      // allowed range of the second byte
  unsigned char high;
};

LeadByte classify(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const LeadByte lead = classify(b);
    // Length of the valid prefix of this sequence; a broken sequence is
    // replaced as a whole up to the byte that breaks it.
    std::size_t good = lead.width == 0 ? 0 : 1;
    if (good == 1 && i + 1 < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second >= lead.low && second <= lead.high) {
        good = 2;
        while (good < lead.width && i + good < bytes.size()) {
          const auto c = static_cast<unsigned char>(bytes[i + good]);
          if (c < 0x80 || c > 0xBF) break;
          ++good;
        }
      }
    }
    if (lead.width != 0 && good == lead.width) {
      out.append(bytes.substr(i, good));
      i += good;
      continue;
    }
    out.append(kReplacement);
    i += good == 0 ? 1 : good;
  }
  return out;
}

}  // namespace orvik_bootstrap
