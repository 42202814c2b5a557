#pragma once

#include <string>
#include <variant>
#include <vector>

// The parsed form of the Fluent subset that the catalogs use: messages whose
// values are text with variable references and string literals.
namespace i18n::fluent {

struct StringLiteral {
  std::string value;  // escapes already resolved
};

struct VariableReference {
  std::string name;
};

using Expression = std::variant<StringLiteral, VariableReference>;

struct TextElement {
  std::string value;
};

struct Placeable {
  Expression expression;
};

using PatternElement = std::variant<TextElement, Placeable>;

// A value after dedent and trailing-blank removal; adjacent texts are merged.
struct Pattern {
  std::vector<PatternElement> elements;
};

// Messages without a value (attributes only) are outside the subset.
struct Message {
  std::string id;
  Pattern value;
};

// Comments are not kept.
struct Resource {
  std::vector<Message> body;
};

}  // namespace i18n::fluent
