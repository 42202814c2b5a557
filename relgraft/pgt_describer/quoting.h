#pragma once

// Quoting of names and literals for the statements of a table script.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relgraft/pgt_describer/model.h"

namespace relgraft::pgt_describer {

// The name as an SQL identifier: bare when it is a plain lower-case word that
// is not reserved, otherwise in double quotes with inner quotes doubled.
std::string fmt_id(std::string_view name, const ReservedWords& reserved);

// An SQL string literal. A text with a backslash is written as an escape
// string with the backslash doubled, so it reads the same whatever the
// session's standard_conforming_strings.
std::string quote_str(std::string_view text);

// "schema"."name", or the name alone when the schema is unknown.
std::string fmt_qualified_dumpable(const std::string* namespace_name, std::string_view name,
                                   const ReservedWords& reserved);
std::string fmt_qualified_dumpable(const std::optional<std::string>& namespace_name,
                                   std::string_view name, const ReservedWords& reserved);
std::string fmt_qualified_dumpable(const DumpableObject& object, const ReservedWords& reserved);

// Appends storage options ("name=value" each) as a comma-separated list, each
// name after the prefix ("toast." for the options of the TOAST table).
void append_reloptions(std::string& target, std::string_view prefix,
                       const std::vector<std::string>& options, const ReservedWords& reserved);

}  // namespace relgraft::pgt_describer
