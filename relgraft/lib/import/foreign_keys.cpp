/*
 * Checks the foreign keys that touch the listed local tables before an import. The local catalog
 * yields each key once, and a key starts safe only when its entry is marked cross. When no key is
 * safe, the refusal is built without querying the remote side. Otherwise, each safe key's owner
 * and referenced tables are mapped to remote OIDs through RemoteTwins, and the remote side is
 * asked for a validated key with the same definition. Any key left unsafe ends in a Custom error
 * with the repair text, and any failed lookup or query ends the check with its own error.
 */
#include "relgraft/lib/import/foreign_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pg-client-additions/vantar/client.h"
#include "relgraft/lib/import/foreign_key_message.h"
#include "relgraft/pgt_describer/reader.h"
#include "relgraft/spi_describer/foreign_keys_for_table_list.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

// Parameter types of the count statement, matching its oid and varchar casts.
constexpr std::uint32_t kOidType = 26;
constexpr std::uint32_t kVarcharType = 1043;

constexpr std::string_view kRemoteCount =
    "SELECT COUNT(*) as cnt\n"
    "FROM pg_catalog.pg_constraint\n"
    "WHERE conrelid = $1::pg_catalog.oid\n"
    "AND confrelid = $2::pg_catalog.oid\n"
    "AND convalidated\n"
    "AND pg_catalog.pg_get_constraintdef(oid) = $3::pg_catalog.varchar";

Error client_error(vantar::Error e) { return Error(errors::Client{std::move(e)}); }

// The statement gives a row per dependency row, so a key on several columns
// (or one referencing its own table) comes several times; the first counts.
std::vector<CheckedForeignKey> once_each(std::vector<pgt::TableListForeignKey> entries) {
  std::vector<CheckedForeignKey> keys;
  std::unordered_set<std::uint32_t> seen;
  for (auto& entry : entries) {
    // Keyed by the constraint's OID, so the later rows of a key already seen are dropped.
    if (!seen.insert(entry.key.object.oid).second) continue;
    const bool is_cross = entry.is_cross;
    // The key starts as safe exactly when its entry is marked cross.
    keys.push_back(CheckedForeignKey{std::move(entry), is_cross});
  }
  return keys;
}

// The remote OID of a local table: a listed table's from the verification,
// another one's found by schema and name, or absent when there is none.
class RemoteTwins {
 public:
  RemoteTwins(LocalCatalog& local, vantar::Client& remote, const vantar::Statement& lookup,
              const RelationList& local_relations, const std::vector<Relation>& remote_tables)
      : local_(local), remote_(remote), lookup_(lookup) {
    // Listed tables pair with the verified remote tables by position, up to the shorter list.
    for (std::size_t i = 0; i < local_relations.size() && i < remote_tables.size(); ++i)
      known_.emplace(local_relations[i].first.oid, remote_tables[i].oid);
  }

  std::expected<std::optional<std::uint32_t>, Error> find(std::uint32_t local_oid) {
    // Answers are cached, absent ones too, so each table is looked up remotely at most once.
    if (auto it = known_.find(local_oid); it != known_.end()) return it->second;
    auto found = look_up(local_oid);
    if (!found) return std::unexpected(std::move(found.error()));
    known_.emplace(local_oid, *found);
    return *found;
  }

 private:
  std::expected<std::optional<std::uint32_t>, Error> look_up(std::uint32_t local_oid) {
    auto table = pgt::fill_table_info(local_, local_oid, kDefinitionOnly);
    if (!table) return std::unexpected(std::move(table.error()));
    // A table with no schema name cannot be matched remotely and has no twin.
    if (!table->object.namespace_name) return std::optional<std::uint32_t>();
    // The lookup statement takes the table name first, then the schema.
    const std::array<vantar::Param, 2> params{table->object.name, *table->object.namespace_name};
    auto rows = remote_.query(lookup_, params);
    if (!rows) return std::unexpected(client_error(std::move(rows.error())));
    if (rows->empty()) return std::optional<std::uint32_t>();
    // The first row's first column is taken as the remote OID.
    auto oid = rows->front().get_oid(0);
    if (!oid) return std::unexpected(client_error(std::move(oid.error())));
    return std::optional<std::uint32_t>(*oid);
  }

  LocalCatalog& local_;
  vantar::Client& remote_;
  const vantar::Statement& lookup_;
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> known_;
};

// Whether the remote owner has a validated key to the referenced table with
// the same definition text; the name does not count.
std::expected<bool, Error> has_remote_twin(vantar::Client& remote, const vantar::Statement& count,
                                           std::uint32_t owner, std::uint32_t referenced, const std::string& condef) {
  // OIDs are sent as decimal text for the statement's oid casts.
  const std::array<vantar::Param, 3> params{std::to_string(owner), std::to_string(referenced), condef};
  auto row = remote.query_one(count, params);
  if (!row) return std::unexpected(client_error(std::move(row.error())));
  auto n = row->get_i64(0);
  if (!n) return std::unexpected(client_error(std::move(n.error())));
  // Several matching keys still count as one twin.
  return *n != 0;
}

}  // namespace

std::expected<void, Error> check_foreign_keys(LocalCatalog& local, vantar::Client& remote,
                                              const vantar::Statement& relation_lookup,
                                              const RelationList& local_relations,
                                              const std::vector<Relation>& remote_tables,
                                              const pgt::ReservedWords& local_reserved) {
  std::vector<std::uint32_t> oids;
  oids.reserve(local_relations.size());
  for (const auto& [table, dependencies] : local_relations) oids.push_back(table.oid);
  // Only the listed tables are asked for, not their dependencies.
  auto entries = spi_describer::fill_foreign_keys_for_table_list(local, oids, kDefinitionOnly);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<CheckedForeignKey> keys = once_each(std::move(*entries));

  // Keys of tables outside the list interfere without asking the remote side.
  if (std::none_of(keys.begin(), keys.end(), [](const CheckedForeignKey& k) { return k.safe; }))
    return make_message_solve_foreign_key_problem(local, keys, local_reserved);

  const std::array<std::uint32_t, 3> count_types{kOidType, kOidType, kVarcharType};
  // Prepared only once some key needs the remote check.
  auto count = remote.prepare_typed(kRemoteCount, count_types, "relgraft_foreign_key_count");
  if (!count) return std::unexpected(client_error(std::move(count.error())));

  RemoteTwins twins(local, remote, relation_lookup, local_relations, remote_tables);
  for (CheckedForeignKey& k : keys) {
    if (!k.safe) continue;
    const pgt::ConstraintInfo& key = k.entry.key;
    auto owner = twins.find(k.entry.conrelid);
    if (!owner) return std::unexpected(std::move(owner.error()));
    auto referenced = twins.find(key.confrelid);
    if (!referenced) return std::unexpected(std::move(referenced.error()));
    // A table with no remote twin leaves the key unsafe, with no count query.
    if (!*owner || !*referenced) {
      k.safe = false;
      continue;
    }
    // A candidate key without its definition text aborts the whole check.
    if (!key.condef) return std::unexpected(Error(errors::MissingValue{"condef"}));
    auto twin = has_remote_twin(remote, *count, **owner, **referenced, *key.condef);
    if (!twin) return std::unexpected(std::move(twin.error()));
    // The remote answer decides the key, so a key with no remote twin joins the refusal.
    k.safe = *twin;
  }
  return make_message_solve_foreign_key_problem(local, keys, local_reserved);
}

// Gathers the unsafe keys with their owner tables and refuses with the problem text; when no key
// is unsafe, it returns success.
std::expected<void, Error> make_message_solve_foreign_key_problem(LocalCatalog& local,
                                                                  const std::vector<CheckedForeignKey>& keys,
                                                                  const pgt::ReservedWords& local_reserved) {
  std::unordered_map<std::uint32_t, pgt::TableInfo> owners;
  std::vector<InterferingKey> interfering;
  for (const CheckedForeignKey& k : keys) {
    if (k.safe) continue;
    auto owner = owners.find(k.entry.conrelid);
    // Each owner table is read once, however many of its keys are unsafe.
    if (owner == owners.end()) {
      auto table = pgt::fill_table_info(local, k.entry.conrelid, kDefinitionOnly);
      if (!table) return std::unexpected(std::move(table.error()));
      owner = owners.emplace(k.entry.conrelid, std::move(*table)).first;
    }
    interfering.push_back(InterferingKey{k.entry.key, owner->second});
  }
  if (interfering.empty()) return {};
  // One text is built from all unsafe keys at once.
  auto text = foreign_key_problem_text(interfering, local_reserved);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::unexpected(Error(errors::Custom{std::move(*text)}));
}

}  // namespace relgraft
