// Placeholder until the registry lands.
#include "i18n/i18n.h"

namespace i18n {
std::expected<void, errors::I18NError> I18n::add_resource(std::string_view, std::string_view) { return {}; }
std::string I18n::i18n(std::string_view key, const Args&) { return ": {" + std::string(key) + "}"; }
}  // namespace i18n
