#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/fluent/ast.h"
#include "i18n/locale/language_identifier.h"

namespace i18n::fluent {

// An entry that was not added because the bundle already held its id.
struct OverridingError {
  std::string entry_kind;  // "message"
  std::string id;

  // "Overriding error message, <id>"
  std::string display() const;
};

// The messages of one language, gathered from any number of resources.
class Bundle {
 public:
  explicit Bundle(locale::LanguageIdentifier locale) : locale_(std::move(locale)) {}

  // Adds every message whose id is new; a repeated id keeps the first message
  // and is reported.
  std::vector<OverridingError> add_resource(const Resource& resource);

  const Message* get_message(std::string_view id) const;
  const locale::LanguageIdentifier& locale() const { return locale_; }

 private:
  locale::LanguageIdentifier locale_;
  std::map<std::string, Message, std::less<>> messages_;
};

}  // namespace i18n::fluent
