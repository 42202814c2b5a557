#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "server-bindings/pure/encoding.h"

// The one door for text between the server and the extension, which works in
// UTF-8: what the server gives is in the current database's encoding, and so
// must be what it is given. The server's own conversions do the work. In a
// UTF8 database nothing is converted. A SQL_ASCII database holds bytes of no
// stated encoding: they are taken when they are UTF-8, and ours go in as
// they are. Every call may throw guard::ServerError.
namespace orvikx::bindings::encoding {

using pure::encoding::ConversionError;

// False for a UTF8 and a SQL_ASCII database, whose text is UTF-8 as it
// stands when it is UTF-8 at all.
bool database_converts_text();

// A text of the database, in UTF-8. A UTF8 database's text is taken as the
// server keeps it, valid.
std::expected<std::string, ConversionError> from_database(std::string_view text);

// A UTF-8 text in the database's encoding.
std::expected<std::string, ConversionError> to_database(std::string text);

// The same for the texts of reports, which go out whatever they hold: see
// pure::encoding::convert_for_report.
std::string to_database_for_report(std::string text);

}  // namespace orvikx::bindings::encoding
