#include "bootstrap/error.h"

#include "i18n/i18n.h"

namespace orvik_bootstrap::error {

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
  return "RegexFailure";
}

namespace {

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
  std::string operator()(const IOError& e) const { return e.source.display(); }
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
    if (e.path) return "IO error for operation on " + e.path->string() + ": " + e.source.display();
    return e.source.display();
  }
};

}  // namespace

std::string BootstrapError::display() const { return std::visit(Displayer{}, value_); }

}  // namespace orvik_bootstrap::error
