#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/args.h"
#include "i18n/errors.h"
#include "i18n/fluent/bundle.h"
#include "i18n/locale/user_locale.h"

namespace i18n::resources {

// Receives the one-line report of a message that formatted with errors
// (without its line end).
using ErrorSink = std::function<void(std::string_view line)>;

// The message registry: one bundle per language tag, and the language that
// lookups use, chosen from the user's locale at the first lookup.
class Resources {
 public:
  Resources(locale::EnvLookup env, ErrorSink error_sink)
      : env_(std::move(env)), error_sink_(std::move(error_sink)) {}

  // Parses `catalog` and adds its messages to the bundle of `language`. A
  // catalog that does not parse adds nothing; one that repeats a key adds its
  // other keys but leaves the language out of `languages`.
  std::expected<void, errors::I18NError> add_resource(std::string_view language, std::string_view catalog);

  // The message in the current language (or, failing that, in the other
  // languages in registration order), formatted with `args`. An unknown key
  // gives "<language>: {<key>}".
  std::string i18n(std::string_view key, const Args& args = {});

  const std::vector<std::string>& languages() const { return languages_; }
  const std::string& current_language() const { return current_language_; }

 private:
  void choose_language();
  const fluent::Message* find_message(std::string_view key) const;
  std::string unresolved(std::string_view key) const;

  std::map<std::string, fluent::Bundle, std::less<>> bundles_;
  std::vector<std::string> languages_;
  std::string current_language_;
  bool fallback_ = true;
  locale::EnvLookup env_;
  ErrorSink error_sink_;
};

}  // namespace i18n::resources
