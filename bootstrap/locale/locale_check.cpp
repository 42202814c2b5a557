// The locale categories of the new cluster and its server encoding.
#include <clocale>

#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::params {

namespace {

BootstrapError params_error(std::string_view key) {
  return error::ParamsError{i18n::I18n::i18n(key)};
}

}  // namespace

Result<void> set_and_check_locale(std::string& value, const std::optional<std::string>& locale,
                                  int category) {
  if (locale && value.empty()) value = *locale;

  const char* current = std::setlocale(category, nullptr);
  if (current == nullptr) return std::unexpected(params_error("error_params_locale_api"));
  if (value == current) return {};

  // setlocale may reuse the buffer it returned, so keep a copy to restore from.
  const std::string saved(current);
  // An empty name makes the C library choose from LC_ALL, the category's variable and LANG.
  const char* chosen = std::setlocale(category, value.c_str());
  if (chosen == nullptr) return std::unexpected(params_error("error_params_locale"));
  std::string canonical(chosen);

  if (std::setlocale(category, saved.c_str()) == nullptr)
    return std::unexpected(params_error("error_params_locale_api"));
  value = std::move(canonical);
  return {};
}

void setup_encoding(Opt& opt) {
  if (opt.encoding == encoding::Encoding::Utf8) return;
  const BootstrapError notice = error::ParamsError{i18n::I18n::i18n(
      "error_params_encoding_change",
      {{"name", std::string(encoding::member_name(opt.encoding))}})};
  logging::error(notice.display());
  opt.encoding = encoding::Encoding::Utf8;
}

}  // namespace orvik_bootstrap::params
