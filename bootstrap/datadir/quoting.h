#pragma once

#include <string>
#include <string_view>

// Quoting for the three languages the program writes values into: SQL for the
// single-user run, the bootstrap script, and configuration files. A value must
// never end its literal early or start a new statement or line.
namespace orvik_bootstrap::quoting {

// The inside of an E'...' SQL literal: backslashes and quotes escaped, control
// characters as octal escapes (a raw ";" and empty line would end the statement).
std::string sql_escape_body(std::string_view text);
// A standard SQL literal 'text'; the E'...' form when the text needs escapes.
std::string sql_literal(std::string_view text);
// A quoted identifier "name" with doubled double quotes; the U&"..." form when
// the name holds control characters.
std::string sql_identifier(std::string_view name);
// A role name as written inside an aclitem text: "name" with doubled double quotes.
std::string acl_role_name(std::string_view name);

// A value of the bootstrap script: single-quoted, quotes doubled, backslashes
// and control characters escaped.
std::string bki_literal(std::string_view text);

// A configuration-file string value: single-quoted, quotes doubled, backslashes
// and control characters escaped, so that it stays on its line.
std::string conf_value(std::string_view text);

}  // namespace orvik_bootstrap::quoting
