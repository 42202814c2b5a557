#pragma once

#include <cstddef>
#include <string>

namespace i18n::fluent {

enum class ParserErrorKind {
  ExpectedEntry,             // a line at entry level that starts no entry
  ExpectedToken,             // detail: the expected character
  ExpectedMessageField,      // detail: the message id without a value
  ExpectedIdentifier,        // after "$"
  ExpectedInlineExpression,  // a placeable with nothing usable inside
  UnbalancedClosingBrace,
  UnterminatedStringLiteral,
  UnknownEscapeSequence,         // detail: the sequence
  InvalidUnicodeEscapeSequence,  // detail: the sequence
  Unsupported,                   // detail: the construct outside the supported subset
};

struct ParserError {
  ParserErrorKind kind;
  std::string detail;
  std::size_t start;  // byte offsets of the faulty stretch in the source
  std::size_t end;

  // The kind with its detail, e.g. "ExpectedToken('=')".
  std::string kind_debug() const;
};

}  // namespace i18n::fluent
