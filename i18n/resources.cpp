/*
 * Keeps one fluent bundle per registered language tag and formats messages from them. add_resource
 * checks the tag, parses the catalog and merges it into that tag's bundle. i18n picks the current
 * language on its first call with something registered, then looks in that bundle and then in the
 * others. Formatting errors go to error_sink_ as one line.
 */
#include "i18n/resources.h"

#include <algorithm>

#include "i18n/fluent/format.h"
#include "i18n/fluent/parser.h"
#include "i18n/locale/language_identifier.h"

namespace i18n::resources {

using errors::I18NError;

std::expected<void, I18NError> Resources::add_resource(std::string_view language, std::string_view catalog) {
  auto id = locale::parse_language_identifier(language);
  if (!id) return std::unexpected(I18NError(I18NError::Kind::Locale, id.error()));

  fluent::ParseResult parsed = fluent::parse(catalog);
  if (!parsed.errors.empty()) {
    std::string description;
    for (const fluent::ParserError& e : parsed.errors) {
      description += "Parse error " + e.kind_debug() + " in (" + std::to_string(e.start) + ", " +
                     std::to_string(e.end) + ")";
    }
    return std::unexpected(I18NError(I18NError::Kind::Parse, std::move(description)));
  }

  // The map is keyed by the tag exactly as passed, not its canonical form, so "en_US" and "en-US"
  // would get separate bundles.
  auto bundle = bundles_.find(language);
  if (bundle == bundles_.end()) {
    bundle = bundles_.emplace(std::string(language), fluent::Bundle(std::move(*id))).first;
  }
  // The bundle was created above, so the early return below keeps its new keys but skips
  // languages_, and the language stays unlisted until a later clean catalog.
  const std::vector<fluent::OverridingError> overriding = bundle->second.add_resource(parsed.resource);
  if (!overriding.empty()) {
    std::string description;
    for (const fluent::OverridingError& e : overriding) description += e.display();
    return std::unexpected(I18NError(I18NError::Kind::Fluent, std::move(description)));
  }

  if (std::find(languages_.begin(), languages_.end(), language) == languages_.end()) {
    languages_.emplace_back(language);
  }
  return {};
}

void Resources::choose_language() {
  // The choice is made once: a set language is never revisited, and with nothing registered it
  // stays empty, so unresolved text starts with ": {".
  if (!current_language_.empty() || languages_.empty()) return;

  const std::string tag = locale::user_locale_tag(env_);
  // A tag too short to name a language matches no catalog.
  if (tag.size() >= 2) {
    // Only the first two characters are compared, so "ru-UA" picks "ru", and a tag like "ast" is
    // cut to "as".
    const std::string_view wanted = std::string_view(tag).substr(0, 2);
    if (bundles_.contains(wanted)) {
      current_language_ = wanted;
      return;
    }
  }
  if (bundles_.contains("en")) {
    current_language_ = "en";
    return;
  }
  current_language_ = languages_.front();
}

const fluent::Message* Resources::find_message(std::string_view key) const {
  if (auto bundle = bundles_.find(current_language_); bundle != bundles_.end()) {
    if (const fluent::Message* message = bundle->second.get_message(key)) return message;
  }
  if (!fallback_) return nullptr;
  for (const std::string& language : languages_) {
    if (language == current_language_) continue;
    // The find cannot miss here, because every entry of languages_ had its bundle created in
    // add_resource.
    if (const fluent::Message* message = bundles_.find(language)->second.get_message(key)) return message;
  }
  return nullptr;
}

std::string Resources::unresolved(std::string_view key) const {
  return current_language_ + ": {" + std::string(key) + "}";
}

std::string Resources::i18n(std::string_view key, const Args& args) {
  choose_language();
  const fluent::Message* message = find_message(key);
  if (message == nullptr) return unresolved(key);

  std::vector<fluent::FormatError> errors;
  std::string text = fluent::format_pattern(message->value, args, errors);
  if (errors.empty()) return text;

  error_sink_("Error formatting string, language: " + current_language_ + ", string_id: " + std::string(key) +
              ", errors: " + fluent::debug_list(errors));
  // A partly formatted text is still returned; only an empty result falls back to the placeholder.
  return text.empty() ? unresolved(key) : text;
}

}  // namespace i18n::resources
