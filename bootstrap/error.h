#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "bootstrap/io_error.h"
#include "i18n/errors.h"

namespace orvik_bootstrap::error {

// The variants of BootstrapError, each with the data it displays.
struct AuthMethodError { std::string auth_method; };
struct LocaleProvider { std::string provider; };
struct Range { std::uint64_t min; std::uint64_t max; };
struct ParamsError { std::string description; };
struct Parse { ParseIntError source; };
struct Runtime { std::string description; };

// What was being done to a path when the operating system refused: it chooses
// the message that names the path.
enum class PathAction { Access, CreateDirectory, CreateFile, Open, Read, Write, ChangeMode, Link, Run, Sync };

struct IOError {
  IoError source;
  std::optional<std::filesystem::path> path;  // the path the failure concerns, when there is one
  PathAction action = PathAction::Access;
};
struct PathError {
  std::string description;
  static PathError build(std::string description) { return PathError{std::move(description)}; }
};

enum class LocaleErrorKind {
  EmptyString,
  PosixUnsupported,
  RegexFailure,
  InvalidLanguageCode,
  InvalidCountryCode,
  InvalidCodeSet,
  InvalidModifier,
  InvalidPath,
};
const char* kind_name(LocaleErrorKind kind);

struct LocaleError { LocaleErrorKind description; };
struct EncodingError { std::string description; };
struct CI18NError { i18n::errors::I18NError source; };
struct LogError {};
struct WalkDirError {
  std::optional<std::filesystem::path> path;  // where the walk failed, when known
  IoError source;
};

// The one error type of every fallible operation of orvik_bootstrap.
class BootstrapError {
 public:
  using Variant = std::variant<AuthMethodError, LocaleProvider, Range, ParamsError, Parse, Runtime,
                               IOError, PathError, LocaleError, EncodingError, CI18NError, LogError,
                               WalkDirError>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  BootstrapError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: conversions are the point
  BootstrapError(IoError e) : value_(IOError{std::move(e), std::nullopt}) {}  // NOLINT
  BootstrapError(ParseIntError e) : value_(Parse{e}) {}                      // NOLINT
  BootstrapError(i18n::errors::I18NError e) : value_(CI18NError{std::move(e)}) {}  // NOLINT

  const Variant& value() const { return value_; }
  template <typename V>
  bool is() const { return std::holds_alternative<V>(value_); }
  template <typename V>
  const V& as() const { return std::get<V>(value_); }

  // The text shown to the user, in the current message language.
  std::string display() const;

 private:
  Variant value_;
};

// An I/O failure at `path`; its text names the path and what was being done to it.
BootstrapError io_error_at(PathAction action, const std::filesystem::path& path, IoError source);
BootstrapError io_error_at(PathAction action, const std::filesystem::path& path, const std::error_code& ec);
// The same with the current value of errno.
BootstrapError last_io_error_at(PathAction action, const std::filesystem::path& path);

}  // namespace orvik_bootstrap::error

namespace orvik_bootstrap {
using error::BootstrapError;
template <typename T>
using Result = std::expected<T, BootstrapError>;
}  // namespace orvik_bootstrap
