/*
 * Renders a ParserError's kind as text and adds the detail for the kinds that carry one. For
 * example, ExpectedMessageField with detail "key" gives ExpectedMessageField { entry_id: "key" },
 * and Unsupported with "terms" gives Unsupported("terms").
 */
#include "i18n/fluent/parser_error.h"

namespace i18n::fluent {

std::string ParserError::kind_debug() const {
  switch (kind) {
    case ParserErrorKind::ExpectedEntry: return "ExpectedEntry";
    case ParserErrorKind::ExpectedToken: return "ExpectedToken('" + detail + "')";
    case ParserErrorKind::ExpectedMessageField:
      return "ExpectedMessageField { entry_id: \"" + detail + "\" }";
    case ParserErrorKind::ExpectedIdentifier: return "ExpectedIdentifier";
    case ParserErrorKind::ExpectedInlineExpression: return "ExpectedInlineExpression";
    case ParserErrorKind::UnbalancedClosingBrace: return "UnbalancedClosingBrace";
    case ParserErrorKind::UnterminatedStringLiteral: return "UnterminatedStringLiteral";
    case ParserErrorKind::UnknownEscapeSequence: return "UnknownEscapeSequence(\"" + detail + "\")";
    case ParserErrorKind::InvalidUnicodeEscapeSequence:
      return "InvalidUnicodeEscapeSequence(\"" + detail + "\")";
    case ParserErrorKind::Unsupported: return "Unsupported(\"" + detail + "\")";
  }
  // Every enumerator returns above, so this is reached only for a value outside the enumeration.
  return "Unknown";
}

}  // namespace i18n::fluent
