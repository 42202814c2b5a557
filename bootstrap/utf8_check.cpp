/*
 * Checks whether bytes are well-formed UTF-8. Each multi-byte sequence needs a valid lead byte and
 * enough continuation bytes, and must decode to a value no smaller than its length's minimum, at
 * most U+10FFFF and outside the surrogates.
 */
#include "bootstrap/utf8_check.h"

namespace orvik_bootstrap::bootstrap {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned cp;
    // Stray continuation bytes 0x80-0xBF and bytes from 0xF8 up fit none of these patterns and are
    // rejected.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + static_cast<std::size_t>(len) > text.size()) return false;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by sequence length. For example, C0 AF decodes to 0x2F, which is below 0x80, so this
    // overlong form is rejected.
    static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

}  // namespace orvik_bootstrap::bootstrap
