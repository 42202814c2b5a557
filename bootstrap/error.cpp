/*
 * Turns each BootstrapError alternative into the text shown to the user, mostly through
 * message-catalogue keys with named arguments, and builds I/O errors tied to a path. display
 * visits the variant with Displayer. IOError goes through display_io, which picks a key from the
 * PathAction so that the message names both the path and the operating system's text. All three
 * io_error_at forms end in one constructor that records the action and the path.
 */
#include "bootstrap/error.h"

#include "bootstrap/utf8_lossy.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::error {

// Maps each kind to the spelling of its enumerator. This text is appended untranslated after the
// localised locale message.
const char* kind_name(LocaleErrorKind kind) {
  switch (kind) {
    case LocaleErrorKind::EmptyString: return "EmptyString";
    case LocaleErrorKind::PosixUnsupported: return "PosixUnsupported";
    case LocaleErrorKind::RegexFailure: return "RegexFailure";
    case LocaleErrorKind::InvalidLanguageCode: return "InvalidLanguageCode";
    case LocaleErrorKind::InvalidCountryCode: return "InvalidCountryCode";
    case LocaleErrorKind::InvalidCodeSet: return "InvalidCodeSet";
    case LocaleErrorKind::InvalidModifier: return "InvalidModifier";
    case LocaleErrorKind::InvalidPath: return "InvalidPath";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer, and falls
  // back to RegexFailure.
  return "RegexFailure";
}

namespace {

const char* key_of(PathAction action) {
  switch (action) {
    case PathAction::Access: return "error_io_access";
    case PathAction::CreateDirectory: return "error_io_create_directory";
    case PathAction::CreateFile: return "error_io_create_file";
    case PathAction::Open: return "error_io_open";
    case PathAction::Read: return "error_io_read";
    case PathAction::Write: return "error_io_write";
    case PathAction::ChangeMode: return "error_io_permissions";
    case PathAction::Link: return "error_io_link";
    case PathAction::Run: return "error_io_run";
    case PathAction::Sync: return "error_io_sync";
  }
  // The same fallback for an out-of-range action: the generic access message.
  return "error_io_access";
}

std::string display_io(const IOError& e) {
  // Without a path there is nothing to name, so only the source's own text is shown.
  if (!e.path) return e.source.display();
  // The path goes through utf8_lossy because native paths are bytes that need not be valid UTF-8.
  return i18n::I18n::i18n(key_of(e.action),
                          {{"path", utf8_lossy(e.path->native())}, {"error", e.source.display()}});
}

struct Displayer {
  std::string operator()(const AuthMethodError& e) const {
    return i18n::I18n::i18n("error_params_not_valid_authmethod", {{"method", e.auth_method}});
  }
  std::string operator()(const LocaleProvider& e) const {
    return i18n::I18n::i18n("error_params_not_valid_locale_provider", {{"provider", e.provider}});
  }
  std::string operator()(const Range& e) const {
    return i18n::I18n::i18n("error_params_range", {{"min", e.min}, {"max", e.max}});
  }
  std::string operator()(const ParamsError& e) const { return e.description; }
  std::string operator()(const Parse& e) const { return display(e.source); }
  std::string operator()(const Runtime& e) const { return e.description; }
  std::string operator()(const IOError& e) const { return display_io(e); }
  std::string operator()(const PathError& e) const { return e.description; }
  std::string operator()(const LocaleError& e) const {
    return i18n::I18n::i18n("error_params_locale") + " " + kind_name(e.description);
  }
  std::string operator()(const EncodingError& e) const {
    return i18n::I18n::i18n("error_params_encoding_unknown", {{"name", e.description}});
  }
  std::string operator()(const CI18NError& e) const { return e.source.display(); }
  std::string operator()(const LogError&) const {
    return "attempted to set a logger after the logging system was already initialized";
  }
  std::string operator()(const WalkDirError& e) const {
    // Unlike display_io, this message is fixed English and uses path::string().
    if (e.path) return "IO error for operation on " + e.path->string() + ": " + e.source.display();
    return e.source.display();
  }
};

}  // namespace

// std::visit picks the Displayer overload of whichever alternative is held.
std::string BootstrapError::display() const { return std::visit(Displayer{}, value_); }

BootstrapError io_error_at(PathAction action, const std::filesystem::path& path, IoError source) {
  return BootstrapError(IOError{std::move(source), path, action});
}

// The code's value is taken as an errno, so ec is expected to come from the system category.
BootstrapError io_error_at(PathAction action, const std::filesystem::path& path, const std::error_code& ec) {
  return io_error_at(action, path, IoError::from_errno(ec.value()));
}

BootstrapError last_io_error_at(PathAction action, const std::filesystem::path& path) {
  return io_error_at(action, path, IoError::last_os_error());
}

}  // namespace orvik_bootstrap::error
