/*
 * Compares the index validity lists read from the two servers and refuses the table when any index
 * is invalid on either side. The rows of kIndexValidityStatement become IndexValidity values.
 * by_name turns each side's values into a map keyed by schema and name. first_invalid and state
 * then read those maps to pick one index and describe it on both sides.
 */
#include "relgraft/lib/import/verify/index_validity.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace pgt = pgt_describer;

const std::string_view kIndexValidityStatement = R"sql(SELECT n.nspname, c.relname, i.indisvalid
FROM pg_catalog.pg_index i
INNER JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) i.indexrelid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace
WHERE i.indrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid)sql";

namespace {

using Key = std::pair<std::string, std::string>;

std::map<Key, bool> by_name(std::span<const IndexValidity> side) {
  std::map<Key, bool> out;
  // A repeated schema and name keeps the validity of the last row.
  for (const IndexValidity& index : side) out[{index.schema, index.name}] = index.valid;
  return out;
}

// Map order makes this the smallest invalid (schema, name) pair, not the first one in row order.
std::optional<Key> first_invalid(const std::map<Key, bool>& side) {
  for (const auto& [key, valid] : side)
    if (!valid) return key;
  return std::nullopt;
}

std::string state(const std::map<Key, bool>& side, const Key& key) {
  const auto found = side.find(key);
  // An index present only on the other side is shown as absent.
  if (found == side.end()) return "absent";
  return found->second ? "valid" : "not valid";
}

}  // namespace

std::expected<void, Error> compare_index_validity(const std::string& table_name,
                                                  std::span<const IndexValidity> local,
                                                  std::span<const IndexValidity> remote,
                                                  const pgt::ReservedWords& reserved) {
  const std::map<Key, bool> l = by_name(local);
  const std::map<Key, bool> r = by_name(remote);
  const std::optional<Key> local_invalid = first_invalid(l);
  const std::optional<Key> remote_invalid = first_invalid(r);
  if (!local_invalid && !remote_invalid) return {};
  // When only one side has an invalid index, that index is named. When both do, the smaller pair
  // is named, so local ("s", "x") and remote ("s", "b") name "s"."b".
  const Key key = !remote_invalid ? *local_invalid : !local_invalid ? *remote_invalid
                                                                     : std::min(*local_invalid, *remote_invalid);
  const std::string index = pgt::fmt_id(key.first, reserved) + "." + pgt::fmt_id(key.second, reserved);
  return std::unexpected(Error(errors::Custom{
      "Table " + table_name + " cannot be imported: its index " + index +
      " is not valid, as a failed CREATE INDEX CONCURRENTLY leaves an index, and may lack entries for rows of the "
      "table. Rebuild it with REINDEX, or drop it, on that server first.\nRemote server: " +
      state(r, key) + "\nLocal server: " + state(l, key)}));
}

}  // namespace relgraft
