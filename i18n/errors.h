#pragma once

#include <string>
#include <utility>

namespace i18n::errors {

// Failure of the message library.
class I18NError {
 public:
  enum class Kind {
    Parse,   // the catalog text has syntax errors
    Fluent,  // entries could not be added to a bundle
    Locale,  // the language tag is not a valid language identifier
  };

  I18NError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

  Kind kind() const { return kind_; }
  const std::string& display() const { return description_; }

 private:
  Kind kind_;
  std::string description_;
};

}  // namespace i18n::errors
