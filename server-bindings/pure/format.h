#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "server-bindings/pure/alloc_collections/raw_vec.h"

// Text formatting for the server's report functions: a small template engine
// ("{}" takes the next argument, "{N}" argument N, "{{" and "}}" are braces)
// writing into a sink, and the sink that prepares a report's format string.
namespace orvikx::pure::format {

// Sent in place of a message that could not be built.
inline constexpr const char* kFallbackMessage = "Error formating message";

class TextSink {
 public:
  virtual ~TextSink() = default;
  // Both return false when the text could not be taken.
  virtual bool write_str(std::string_view s) = 0;
  virtual bool write_char(char32_t c) = 0;
};

class Arguments;

namespace detail {

template <typename T>
concept HasToString = requires(const T& v) {
  { v.to_string() } -> std::convertible_to<std::string>;
};

template <typename T>
concept HasDisplay = requires(TextSink& s, const T& v) {
  { display(s, v) } -> std::same_as<bool>;
};

template <typename T>
bool write_value(TextSink& sink, const T& value) {
  if constexpr (std::is_base_of_v<Arguments, T>) {
    return value.write_to(sink);
  } else if constexpr (std::is_same_v<T, bool>) {
    return sink.write_str(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char32_t>) {
    return sink.write_char(static_cast<char32_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return sink.write_str(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return sink.write_str(std::string_view(value));
  } else if constexpr (HasDisplay<T>) {
    return display(sink, value);
  } else if constexpr (HasToString<T>) {
    try {
      return sink.write_str(value.to_string());
    } catch (...) {
      return false;  // out of memory while the text was built
    }
  } else {
    static_assert(sizeof(T) == 0, "no display routine for this type");
  }
}

}  // namespace detail

// One argument of a template: the value and its display routine.
struct Argument {
  const void* value;
  bool (*write)(TextSink&, const void*);

  template <typename T>
  static Argument of(const T& v) {
    return Argument{&v, [](TextSink& s, const void* p) { return detail::write_value(s, *static_cast<const T*>(p)); }};
  }
};

// A template with its arguments, formatted when written. It refers to its
// arguments, so it lives no longer than the expression that made it.
class Arguments {
 public:
  Arguments(std::string_view tmpl, std::span<const Argument> args) : tmpl_(tmpl), args_(args) {}
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // Runs the engine; false when a display routine or the sink failed, or the
  // template names an argument that is not there.
  bool write_to(TextSink& sink) const;

 private:
  std::string_view tmpl_;
  std::span<const Argument> args_;
};

namespace detail {
// Initialised before the Arguments base that refers to it.
template <std::size_t N>
struct ArgumentStore {
  std::array<Argument, N> store;
};
}  // namespace detail

template <std::size_t N>
class ArgumentsOf : private detail::ArgumentStore<N>, public Arguments {
 public:
  template <typename... A>
  explicit ArgumentsOf(std::string_view tmpl, const A&... a)
      : detail::ArgumentStore<N>{{Argument::of(a)...}},
        Arguments(tmpl, std::span<const Argument>(this->store.data(), N)) {}
};

template <typename... A>
ArgumentsOf<sizeof...(A)> format_args(std::string_view tmpl, const A&... a) {
  return ArgumentsOf<sizeof...(A)>(tmpl, a...);
}

// Formats into a std::string; nullopt when formatting failed.
std::optional<std::string> to_string(const Arguments& args);

// A finished message: NUL-terminated, no NUL byte before the end, every '%'
// and '\' doubled, so that it can be a report's format string.
class FormattedForC {
 public:
  FormattedForC(char* block, std::size_t capacity, std::size_t length_with_nul) noexcept
      : ptr_(block), cap_(capacity), len_(length_with_nul) {}
  ~FormattedForC();
  FormattedForC(FormattedForC&& other) noexcept;
  FormattedForC& operator=(FormattedForC&&) = delete;
  FormattedForC(const FormattedForC&) = delete;

  const char* as_ptr() const noexcept { return ptr_; }
  std::size_t capacity() const noexcept { return cap_; }
  // Including the terminator.
  std::size_t len() const noexcept { return len_; }
  std::string_view text() const noexcept { return std::string_view(ptr_, len_ - 1); }

 private:
  char* ptr_;
  std::size_t cap_;
  std::size_t len_;
};

// The growable sink behind format_for_c.
class VecFormatter final : public TextSink {
 public:
  VecFormatter(alloc_collections::raw_vec::RawVec buf, std::size_t length) noexcept
      : buf_(std::move(buf)), len_(length) {}

  bool write_str(std::string_view s) override;
  bool write_char(char32_t c) override;

  // Pushes the character's UTF-8 bytes; '%' and '\' are pushed twice.
  std::expected<void, alloc_collections::raw_vec::Error> try_push_char(char32_t c) noexcept;

  // Replaces NUL bytes by 0x14 and appends the terminator.
  std::optional<FormattedForC> finish_for_c() && noexcept;

  std::size_t len() const noexcept { return len_; }
  std::size_t capacity() const noexcept { return buf_.capacity(); }
  std::string_view contents() const noexcept { return std::string_view(buf_.ptr(), len_); }

 private:
  std::expected<void, alloc_collections::raw_vec::Error> push_byte(unsigned char b) noexcept;

  alloc_collections::raw_vec::RawVec buf_;
  std::size_t len_;
};

std::optional<FormattedForC> format_for_c(const Arguments& args) noexcept;

}  // namespace orvikx::pure::format
