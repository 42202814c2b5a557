/*
 * Formats templates into sinks and builds report format strings: Arguments::write_to walks a
 * template and writes literal runs and argument texts to a TextSink, to_string gathers them in a
 * std::string, and format_for_c drives a VecFormatter whose finish_for_c hands its NUL-terminated
 * block to a FormattedForC.
 */
#include "server-bindings/pure/format.h"

#include <cstring>
#include <utility>

namespace orvikx::pure::format {

namespace alloc = alloc_collections::alloc;
using alloc_collections::raw_vec::RawVec;

namespace {

// The UTF-8 bytes of `c` in `out`; gives their count.
std::size_t encode_utf8(char32_t c, char (&out)[4]) noexcept {
  // There is no range check, so anything from 0x10000 up takes the four-byte form. For example,
  // U+00E9 gives 0xC3 (0xC0 | 0x3) and 0xA9 (0x80 | 0x29).
  std::size_t n = 0;
  if (c < 0x80) {
    out[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    out[n++] = static_cast<char>(0xC0 | (c >> 6));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | (c >> 12));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out[n++] = static_cast<char>(0xF0 | (c >> 18));
    out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return n;
}

class StringSink final : public TextSink {
 public:
  std::string out;
  bool write_str(std::string_view s) override {
    // An allocation failure becomes false, since sinks report failure instead of throwing.
    try {
      out.append(s);
      return true;
    } catch (...) {
      return false;
    }
  }
  bool write_char(char32_t c) override {
    char buf[4];
    return write_str(std::string_view(buf, encode_utf8(c, buf)));
  }
};

}  // namespace

bool Arguments::write_to(TextSink& sink) const {
  std::size_t next = 0;
  std::size_t i = 0;
  std::size_t literal_start = 0;
  // literal_start marks the pending literal run, and flush writes it up to `end` only when that
  // run is non-empty.
  auto flush = [&](std::size_t end) {
    return end == literal_start || sink.write_str(tmpl_.substr(literal_start, end - literal_start));
  };
  while (i < tmpl_.size()) {
    char c = tmpl_[i];
    if (c == '}') {
      // A lone '}' fails. For "}}" the run is flushed through the first brace and the second is
      // skipped, so one '}' is written.
      if (i + 1 >= tmpl_.size() || tmpl_[i + 1] != '}') return false;
      if (!flush(i + 1)) return false;
      i += 2;
      literal_start = i;
      continue;
    }
    if (c != '{') {
      ++i;
      continue;
    }
    if (i + 1 < tmpl_.size() && tmpl_[i + 1] == '{') {
      if (!flush(i + 1)) return false;
      i += 2;
      literal_start = i;
      continue;
    }
    if (!flush(i)) return false;
    // The placeholder ends at the first '}', so "{a{b}" yields "a{b", which then fails to parse.
    std::size_t close = tmpl_.find('}', i + 1);
    if (close == std::string_view::npos) return false;
    std::string_view placeholder = tmpl_.substr(i + 1, close - i - 1);
    // "{}" takes next and advances it, while "{N}" leaves it alone, so "{} {0} {}" with arguments
    // a and b writes "a a b".
    std::size_t index = next;
    if (placeholder.empty()) {
      ++next;
    } else {
      auto res = std::from_chars(placeholder.data(), placeholder.data() + placeholder.size(), index);
      // The whole placeholder must be digits, so "{ 1}" and "{1x}" fail.
      if (res.ec != std::errc() || res.ptr != placeholder.data() + placeholder.size()) return false;
    }
    if (index >= args_.size()) return false;
    if (!args_[index].write(sink, args_[index].value)) return false;
    i = close + 1;
    literal_start = i;
  }
  return flush(tmpl_.size());
}

std::optional<std::string> to_string(const Arguments& args) {
  StringSink sink;
  if (!args.write_to(sink)) return std::nullopt;
  return std::move(sink.out);
}

FormattedForC::~FormattedForC() {
  // The move constructor zeroes cap_, so only one owner frees the block.
  if (cap_ != 0) alloc::Allocator::deallocate(ptr_);
}

FormattedForC::FormattedForC(FormattedForC&& other) noexcept
    : ptr_(std::exchange(other.ptr_, nullptr)), cap_(std::exchange(other.cap_, 0)), len_(std::exchange(other.len_, 0)) {}

std::expected<void, alloc_collections::raw_vec::Error> VecFormatter::push_byte(unsigned char b) noexcept {
  // The buffer grows only when full, asking for room for one more byte. On failure len_ is
  // unchanged and the error is passed up.
  if (len_ == buf_.capacity()) {
    auto grown = buf_.try_reserve(len_, 1);
    if (!grown) return grown;
  }
  buf_.ptr()[len_++] = static_cast<char>(b);
  return {};
}

std::expected<void, alloc_collections::raw_vec::Error> VecFormatter::try_push_char(char32_t c) noexcept {
  // The extra copy is pushed first, so each '%' or '\' comes out twice.
  if (c == U'%' || c == U'\\') {
    auto r = push_byte(static_cast<unsigned char>(c));
    if (!r) return r;
  }
  char bytes[4];
  const std::size_t n = encode_utf8(c, bytes);
  for (std::size_t k = 0; k < n; ++k) {
    auto r = push_byte(static_cast<unsigned char>(bytes[k]));
    if (!r) return r;
  }
  return {};
}

bool VecFormatter::write_str(std::string_view s) {
  // Only the unescaped length is reserved here; push_byte grows further for doubled characters.
  if (!buf_.try_reserve(len_, s.size())) return false;
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so pushing byte by
  // byte doubles exactly the '%' and '\' characters.
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    if ((b == '%' || b == '\\') && !push_byte(b)) return false;
    if (!push_byte(b)) return false;
  }
  return true;
}

bool VecFormatter::write_char(char32_t c) { return try_push_char(c).has_value(); }

std::optional<FormattedForC> VecFormatter::finish_for_c() && noexcept {
  char* p = buf_.ptr();
  // 0x14 stands in for NUL so that an inner NUL cannot end the C string early.
  for (std::size_t k = 0; k < len_; ++k)
    if (p[k] == '\0') p[k] = '\x14';
  if (!push_byte(0)) return std::nullopt;  // the buffer frees its block
  std::size_t cap = buf_.capacity();
  // This is read after the push, so it counts the terminator.
  std::size_t len = len_;
  return FormattedForC(buf_.release(), cap, len);
}

std::optional<FormattedForC> format_for_c(const Arguments& args) noexcept {
  // The formatter starts with capacity 100 and grows as needed.
  auto block = alloc::Allocator::allocate(1, 100);
  if (!block) return std::nullopt;
  VecFormatter formatter(RawVec(static_cast<char*>(*block), 100), 0);
  bool ok = false;
  // Exceptions from display routines are caught to keep the noexcept promise, and any failure
  // gives nullopt rather than a partial message.
  try {
    ok = args.write_to(formatter);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(formatter).finish_for_c();
}

}  // namespace orvikx::pure::format
