/*
 * Checks that the two servers agree on what each column's stored values need beyond the table's
 * files, given the rows of the stored-values statement from each side as StoredValues lists.
 * compare_stored_values walks both lists in step and stops at the first column whose rows
 * disagree. The unnamed helpers only build the text of the returned error. subject names the
 * column, taking names from the local table description. shown_missing_value and first_difference
 * pick what each side shows in the message.
 */
#include "relgraft/lib/import/verify/stored_values.h"

#include <algorithm>

#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

// Wraps a message in a Custom error, the only error kind this file returns.
Error custom(std::string text) { return Error(errors::Custom{std::move(text)}); }

// Treats table.attrs as indexed by attnum - 1, so attnum 3 reads attrs[2]. An attnum of 0 or
// below, or one past attrs.size(), cannot index the vector and prints as "number 0", "number -1"
// and so on instead.
std::string column_name(const pgt::TableInfo& table, int16_t attnum, const pgt::ReservedWords& reserved) {
  if (attnum < 1 || static_cast<std::size_t>(attnum) > table.attrs.size()) return "number " + std::to_string(attnum);
  return pgt::fmt_id(table.attrs[static_cast<std::size_t>(attnum - 1)].attname, reserved);
}

// The catalog keeps the value as a one-element array; its element is shown.
std::string shown_missing_value(const std::optional<std::string>& value) {
  if (!value) return "none";
  // Strips one pair of outer braces, so "{42}" shows as 42 and "{}" shows as an empty string. Text
  // without both braces is shown unchanged, and an absent value shows as "none".
  if (value->size() >= 2 && value->front() == '{' && value->back() == '}') return value->substr(1, value->size() - 2);
  return *value;
}

// "Column c of table t", or "Column k of index i on table t".
std::string subject(const pgt::TableInfo& table, const std::string& table_name, const StoredValues& column,
                    const pgt::ReservedWords& reserved) {
  // A table column is named through column_name by its number. An index column is named by its
  // key_name, because its number counts within the index and not the table. The index name is
  // qualified with the table's own schema.
  if (!column.index) return "Column " + column_name(table, column.attnum, reserved) + " of table " + table_name;
  return "Column " + pgt::fmt_id(column.key_name, reserved) + " of index " +
         pgt::fmt_qualified_dumpable(table.object.namespace_name.get(), *column.index, reserved) + " on table " +
         table_name;
}

// The first place where the two lists part, as (local, remote); "none" past
// the end of the shorter one.
std::optional<std::pair<std::string, std::string>> first_difference(const std::vector<std::string>& local,
                                                                    const std::vector<std::string>& remote) {
  // Stands in "none" for a position past the end of a list, so the shorter list still has
  // something to print.
  const auto at = [](const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::string("none");
  };
  // Runs to the longer length, so a list that is a prefix of the other still differs. With local
  // {a, b} and remote {a}, i = 1 returns (b, none). Equal lists, including two empty ones, return
  // nullopt.
  for (std::size_t i = 0; i < std::max(local.size(), remote.size()); ++i)
    if (i >= local.size() || i >= remote.size() || local[i] != remote[i])
      return std::pair(at(local, i), at(remote, i));
  return std::nullopt;
}

}  // namespace

// Rows are paired by position, so both sides must list columns in the same order. Within a column
// the checks run in a fixed order, and only the first failing one is reported: missing value,
// cut-short walk, type definitions, carried OIDs, then composite versions.
std::expected<void, Error> compare_stored_values(const pgt::TableInfo& table, const pgt::ReservedWords& reserved,
                                                 std::span<const StoredValues> local,
                                                 std::span<const StoredValues> remote) {
  const std::string table_name = pgt::fmt_qualified_dumpable(table.object, reserved);
  // The definitions compared equal just before; only a change since can part them.
  const auto changed = [&] {
    return std::unexpected(
        custom("The columns of table " + table_name + " changed on one of the servers while it was being verified."));
  };
  // A different row count, or a pair whose attnum or index name disagree, means the column lists
  // no longer line up. This is reported as a change during verification rather than as a column
  // fault.
  if (local.size() != remote.size()) return changed();
  for (std::size_t i = 0; i < local.size(); ++i) {
    const StoredValues& l = local[i];
    const StoredValues& r = remote[i];
    // index is an optional, so a table column never pairs with an index column. Two index columns
    // with the same attnum but different index names also fail here.
    if (l.attnum != r.attnum || l.index != r.index) return changed();
    const std::string column = subject(table, table_name, l, reserved);
    // Optionals compare equal only when both are absent, or both hold the same text. A value on
    // one side only fails.
    if (l.missing_value != r.missing_value)
      return std::unexpected(custom(column +
                                    " cannot be imported: rows stored before the column was added take its value "
                                    "from the catalog, not from the table's files, and the two servers do not keep "
                                    "the same value there.\nRemote server: " +
                                    shown_missing_value(r.missing_value) +
                                    "\nLocal server: " + shown_missing_value(l.missing_value)));
    // Fails if either walk stopped early, even when both carried_oids texts match. A truncated
    // walk may leave out steps where the two sides differ.
    if (l.cut_short || r.cut_short)
      return std::unexpected(custom(column +
                                    " cannot be imported: its type is nested too deeply, or refers to itself, for "
                                    "the type OIDs that its values carry to be checked."));
    // Checked before carried_oids, so a type defined differently is reported as such and not as
    // the OID mismatch it may also cause.
    if (auto differ = first_difference(l.type_definitions, r.type_definitions))
      return std::unexpected(custom(column +
                                    " cannot be imported: a type of its values is not defined alike on both servers "
                                    "(a domain's base type with its modifier, NOT NULL or CHECK constraints, or the "
                                    "field types of a composite type), so this server would hold values that its "
                                    "own type does not accept.\nRemote server: " +
                                    differ->second + "\nLocal server: " + differ->first));
    // The whole walk text is compared and, on failure, printed whole for each side, not only the
    // first differing line.
    if (l.carried_oids != r.carried_oids)
      return std::unexpected(custom(column +
                                    " cannot be imported: its stored values carry OIDs of the server that wrote them "
                                    "(of enum labels, or of composite, range or array element types), and these are "
                                    "not the same on both servers.\nRemote server:\n" +
                                    r.carried_oids + "\nLocal server:\n" + l.carried_oids));
    if (auto differ = first_difference(l.composite_versions, r.composite_versions))
      return std::unexpected(custom(column +
                                    " cannot be imported: its values hold composite values, which carry the version "
                                    "of their type on the server that wrote them and can be read only where the type "
                                    "has that version, and the two servers' versions differ.\nRemote server: " +
                                    differ->second + "\nLocal server: " + differ->first));
  }
  // Every pair matched on every check. Two empty lists also end here.
  return {};
}

}  // namespace relgraft
