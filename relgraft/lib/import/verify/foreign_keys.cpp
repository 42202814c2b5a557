#include "relgraft/lib/import/verify/foreign_keys.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pg-client-additions/vantar/client.h"
#include "relgraft/lib/import/verify/compare.h"
#include "relgraft/lib/import/verify/foreign_key_message.h"
#include "relgraft/pgt_describer/reader.h"
#include "relgraft/spi_describer/foreign_keys_for_table_list.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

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
    if (!seen.insert(entry.key.object.oid).second) continue;
    const bool is_cross = entry.is_cross;
    keys.push_back(CheckedForeignKey{std::move(entry), is_cross});
  }
  return keys;
}

// Text of the keys that cannot be converted names the listed table whose
// keys hold it, found by reading each table's keys alone.
Error naming_listed_table(LocalCatalog& local, Error error, const RelationList& local_relations,
                          const pgt::ReservedWords& reserved) {
  if (!error.is<errors::TextConversion>()) return error;
  for (const auto& [table, dependencies] : local_relations) {
    const std::array<std::uint32_t, 1> one{table.oid};
    auto own = spi_describer::fill_foreign_keys_for_table_list(local, one, kDefinitionOnly);
    if (!own && own.error().is<errors::TextConversion>())
      return naming_subject(std::move(own.error()),
                            "Table " + fmt_rel_name(table.relnsname, table.relname, reserved) + " cannot be imported");
  }
  return error;
}

// Local OID of each listed table to the remote OID of its twin.
std::unordered_map<std::uint32_t, std::uint32_t> remote_twins(const RelationList& local_relations,
                                                              const std::vector<Relation>& remote_tables) {
  std::unordered_map<std::uint32_t, std::uint32_t> twins;
  for (std::size_t i = 0; i < local_relations.size() && i < remote_tables.size(); ++i)
    twins.emplace(local_relations[i].first.oid, remote_tables[i].oid);
  return twins;
}

// Whether the remote owner has a validated key to the referenced table with
// the same definition text; the name does not count.
std::expected<bool, Error> has_remote_twin(vantar::Client& remote, const vantar::Statement& count,
                                           std::uint32_t owner, std::uint32_t referenced, const std::string& condef) {
  const std::array<vantar::Param, 3> params{std::to_string(owner), std::to_string(referenced), condef};
  auto row = remote.query_one(count, params);
  if (!row) return std::unexpected(client_error(std::move(row.error())));
  auto n = row->get_i64(0);
  if (!n) return std::unexpected(client_error(std::move(n.error())));
  return *n != 0;
}

}  // namespace

std::expected<void, Error> check_foreign_keys(LocalCatalog& local, vantar::Client& remote,
                                              const RelationList& local_relations,
                                              const std::vector<Relation>& remote_tables,
                                              const pgt::ReservedWords& local_reserved) {
  std::vector<std::uint32_t> oids;
  oids.reserve(local_relations.size());
  for (const auto& [table, dependencies] : local_relations) oids.push_back(table.oid);
  auto entries = spi_describer::fill_foreign_keys_for_table_list(local, oids, kDefinitionOnly);
  if (!entries) return std::unexpected(naming_listed_table(local, std::move(entries.error()), local_relations,
                                                           local_reserved));
  std::vector<CheckedForeignKey> keys = once_each(std::move(*entries));

  // A key to a table outside the list interferes whatever the remote side
  // holds: the imported rows would reference the remote table's rows, and the
  // local table that they must match is not replaced.
  const auto twins = remote_twins(local_relations, remote_tables);
  for (CheckedForeignKey& k : keys)
    if (k.safe && !twins.contains(k.entry.key.confrelid)) k.safe = false;

  // Keys of tables outside the list interfere as well; when nothing else is
  // left, the remote side is not asked at all.
  if (std::none_of(keys.begin(), keys.end(), [](const CheckedForeignKey& k) { return k.safe; }))
    return make_message_solve_foreign_key_problem(local, keys, local_reserved);

  const std::array<std::uint32_t, 3> count_types{kOidType, kOidType, kVarcharType};
  auto count = remote.prepare_typed(kRemoteCount, count_types, "relgraft_foreign_key_count");
  if (!count) return std::unexpected(client_error(std::move(count.error())));

  for (CheckedForeignKey& k : keys) {
    if (!k.safe) continue;
    const pgt::ConstraintInfo& key = k.entry.key;
    const auto owner = twins.find(k.entry.conrelid);
    if (owner == twins.end()) {
      k.safe = false;
      continue;
    }
    if (!key.condef) return std::unexpected(Error(errors::MissingValue{"condef"}));
    auto twin = has_remote_twin(remote, *count, owner->second, twins.at(key.confrelid), *key.condef);
    if (!twin) return std::unexpected(std::move(twin.error()));
    k.safe = *twin;
  }
  return make_message_solve_foreign_key_problem(local, keys, local_reserved);
}

std::expected<void, Error> make_message_solve_foreign_key_problem(LocalCatalog& local,
                                                                  const std::vector<CheckedForeignKey>& keys,
                                                                  const pgt::ReservedWords& local_reserved) {
  std::unordered_map<std::uint32_t, pgt::TableInfo> owners;
  std::unordered_set<std::uint32_t> named;
  std::vector<InterferingKey> interfering;
  for (const CheckedForeignKey& k : keys) {
    if (k.safe) continue;
    // Partition-level keys are named by the top-level key they belong to, once.
    const pgt::TableListForeignKey& e = k.entry;
    if (!named.insert(e.root.object.oid).second) continue;
    auto owner = owners.find(e.root_conrelid);
    if (owner == owners.end()) {
      auto table = pgt::fill_table_info(local, e.root_conrelid, kDefinitionOnly);
      if (!table)
        return std::unexpected(naming_subject(std::move(table.error()),
                                              "The table with OID " + std::to_string(e.root_conrelid) +
                                                  " of a foreign key to be dropped cannot be written"));
      owner = owners.emplace(e.root_conrelid, std::move(*table)).first;
    }
    interfering.push_back(InterferingKey{e.root, owner->second});
  }
  if (interfering.empty()) return {};
  auto text = foreign_key_problem_text(interfering, local_reserved);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::unexpected(Error(errors::Custom{std::move(*text)}));
}

}  // namespace relgraft
