/*
 * Builds the ALTER TABLE statements that add a foreign key or a check constraint to a table after
 * its creation. Each function writes the server's own constraint text as given and appends " NOT
 * VALID" only when that text does not already end with it.
 */
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

constexpr std::string_view kNotValid = " NOT VALID";

}  // namespace

std::string dump_foreign_keys_only(const ConstraintInfo& foreign_key, const TableInfo& table,
                                   bool not_valid, const ReservedWords& reserved) {
  std::string out = "ALTER TABLE ";
  // A partitioned table ('p') gets no ONLY, so its partitions also receive the key.
  if (table.relkind != 'p') out += "ONLY ";
  out += fmt_qualified_dumpable(table.object, reserved);
  out += "\n    ADD CONSTRAINT ";
  out += fmt_id(foreign_key.object.name, reserved);
  out += ' ';
  // A missing definition is written as empty text, leaving just the constraint name and a trailing
  // space before the semicolon.
  const std::string_view condef = foreign_key.condef ? std::string_view(*foreign_key.condef) : "";
  out += condef;
  // The server's text of an unvalidated key already says so.
  if (not_valid && !condef.ends_with(kNotValid)) out += kNotValid;
  out += ";\n";
  return out;
}

std::string dump_check_constraint_only(const ConstraintInfo& check, const TableInfo& table,
                                       const ReservedWords& reserved) {
  std::string out = "ALTER TABLE ONLY ";
  out += fmt_qualified_dumpable(table.object, reserved);
  out += "\n    ADD CONSTRAINT ";
  out += fmt_id(check.object.name, reserved);
  out += ' ';
  const std::string_view condef = check.condef ? std::string_view(*check.condef) : "";
  out += condef;
  // The server's text of an unvalidated constraint already says so.
  if (!condef.ends_with(kNotValid)) out += kNotValid;
  out += ";\n";
  return out;
}

}  // namespace relgraft::pgt_describer
