/*
 * Writes a sequence as CREATE SEQUENCE, or for an identity sequence with a known owner as ALTER
 * TABLE ... ADD GENERATED ... AS IDENTITY. Both forms carry the same START, INCREMENT, MINVALUE,
 * MAXVALUE, CACHE and CYCLE clauses. When an owner table is given, the owning column is looked up
 * first. A bad column number, or an identity sequence owned by a non-identity column, ends the
 * call with a BuildError instead of text.
 */
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

std::expected<const AttrInfo*, BuildError> owning_column(const TableInfo& sequence,
                                                         const TableInfo& owner) {
  const int32_t number = sequence.owning_col;
  // owning_col must index an existing column. For example, 0 or 5 on a four-column table is an
  // error.
  if (number < 1 || static_cast<size_t>(number) > owner.attrs.size())
    return std::unexpected(BuildError{"sequence \"" + sequence.object.name +
                                      "\" is owned by column " + std::to_string(number) +
                                      ", which table \"" + owner.object.name + "\" does not have"});
  return &owner.attrs[static_cast<size_t>(number) - 1];
}

std::expected<const char*, BuildError> identity_word(const TableInfo& sequence,
                                                     const TableInfo& owner,
                                                     const AttrInfo& column) {
  switch (column.attidentity) {
    case 'a': return "ALWAYS";
    case 'd': return "BY DEFAULT";
    default:
      return std::unexpected(BuildError{"column \"" + column.attname + "\" of table \"" +
                                        owner.object.name + "\" owns identity sequence \"" +
                                        sequence.object.name + "\" but is no identity column"});
  }
}

}  // namespace

std::expected<std::string, BuildError> dump_sequence_only(const TableInfo& sequence,
                                                          const SequenceInfo& info,
                                                          const TableInfo* owner,
                                                          const ReservedWords& reserved) {
  const std::string name = fmt_qualified_dumpable(sequence.object, reserved);
  std::string owner_name;
  std::string column_name;
  const AttrInfo* column = nullptr;
  if (owner != nullptr) {
    auto found = owning_column(sequence, *owner);
    if (!found) return std::unexpected(std::move(found.error()));
    column = *found;
    owner_name = fmt_qualified_dumpable(owner->object, reserved);
    column_name = fmt_id(column->attname, reserved);
  }

  // Without an owner, even an identity sequence falls back to a plain CREATE SEQUENCE with no
  // OWNED BY.
  const bool identity_form = sequence.is_identity_sequence && owner != nullptr;
  std::string out;
  if (identity_form) {
    auto word = identity_word(sequence, *owner, *column);
    if (!word) return std::unexpected(std::move(word.error()));
    out = "ALTER TABLE " + owner_name + " ALTER COLUMN " + column_name + " ADD GENERATED " +
          *word + " AS IDENTITY (\n    SEQUENCE NAME " + name + "\n";
  } else {
    out = "CREATE SEQUENCE " + name + "\n";
    // bigint is the type used when AS is left out, so it is never written.
    if (info.seqtype != "bigint") out += "    AS " + info.seqtype + "\n";
  }
  out += "    START WITH " + std::to_string(info.start) + "\n";
  out += "    INCREMENT BY " + std::to_string(info.increment) + "\n";
  // A bound equal to the type's default is written as NO MINVALUE or NO MAXVALUE rather than as a
  // number.
  if (info.min == info.default_min)
    out += "    NO MINVALUE\n";
  else
    out += "    MINVALUE " + std::to_string(info.min) + "\n";
  if (info.max == info.default_max)
    out += "    NO MAXVALUE\n";
  else
    out += "    MAXVALUE " + std::to_string(info.max) + "\n";
  out += "    CACHE " + std::to_string(info.cache);
  if (info.cycle) out += "\n    CYCLE";
  if (identity_form) {
    out += "\n);\n";
    return out;
  }
  out += ";\n";
  // Identity sequences returned earlier, so only an ordinary owned sequence gets OWNED BY.
  if (owner != nullptr && !sequence.is_identity_sequence)
    out += "ALTER SEQUENCE " + name + " OWNED BY " + owner_name + "." + column_name + ";\n";
  return out;
}

}  // namespace relgraft::pgt_describer
