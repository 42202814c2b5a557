/*
 * Verifies an import's source against the local database and collects the remote state the import
 * needs. prepare parses the connection string, opens an SPI client and a pinned source connection,
 * and runs verify; verify_again runs verify again over that same connection. verify checks the
 * source's version, reads its database row and looks up each listed table by schema and name. It
 * then compares each table and its dependents in verify_table and checks foreign keys across the
 * list. A RemoteRecorder gathers directories and file numbers along the way, and these become the
 * REL_OIDS text and the tablespace directories. remote_tables is kept index for index with
 * local_relations, so both loops pair the same tables.
 */
#include "relgraft/lib/import/verify/prepare.h"

#include <array>
#include <optional>
#include <vector>

#include "pg-client-additions/vantar/client.h"
#include "relgraft/lib/import/cancel_at_backend_exit.h"
#include "relgraft/lib/import/split.h"
#include "relgraft/lib/import/verify/compare.h"
#include "relgraft/lib/import/verify/database_check.h"
#include "relgraft/lib/import/verify/foreign_keys.h"
#include "relgraft/lib/import/verify/importable.h"
#include "relgraft/lib/import/verify/index_validity_check.h"
#include "relgraft/lib/import/verify/inherited_check.h"
#include "relgraft/lib/import/verify/rel_oids.h"
#include "relgraft/lib/import/verify/source_connection.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/lib/import/verify/stored_values_check.h"
#include "relgraft/lib/import/verify/used_objects_check.h"
#include "relgraft/lib/import/verify/version_gate.h"
#include "relgraft/pgt_describer/reader.h"
#include "server-bindings/bindings/elog.h"

namespace relgraft {

namespace pgt = pgt_describer;
namespace elog = orvikx::bindings::elog;
using orvikx::pure::format::format_args;

namespace {

// Parameter types for prepare_typed: the dependency and stored-values statements take one oid, and
// the relation lookup takes two varchar.
constexpr std::uint32_t kOidType = 26;
constexpr std::uint32_t kVarcharType = 1043;
// SQLSTATEs that naming_table turns into a conversion message instead of the generic subject.
constexpr std::string_view kCharacterNotInRepertoire = "22021";
constexpr std::string_view kUntranslatableCharacter = "22P05";

// Lifts a vantar error into errors::Client so that every step can hand back the same Error type;
// on success the value is moved out.
template <class T>
std::expected<T, Error> client_result(std::expected<T, vantar::Error> r) {
  if (!r) return std::unexpected(Error(errors::Client{std::move(r.error())}));
  return std::move(*r);
}

// A NULL column becomes an empty optional rather than a failed get_text; a present value is kept
// as an owned std::string.
std::expected<std::optional<std::string>, Error> opt_text(const vantar::row::Row& row, std::size_t idx) {
  if (row.is_null(idx)) return std::optional<std::string>();
  auto text = client_result(row.get_text(idx));
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::string(*text));
}

// The oid counterpart of opt_text: NULL gives an empty optional, which callers check only where a
// value is required.
std::expected<std::optional<std::uint32_t>, Error> opt_oid(const vantar::row::Row& row, std::size_t idx) {
  if (row.is_null(idx)) return std::optional<std::uint32_t>();
  auto oid = client_result(row.get_oid(idx));
  if (!oid) return std::unexpected(std::move(oid.error()));
  return std::optional<std::uint32_t>(*oid);
}

// A remote row of the relation lookup (is_toast absent) or of the dependency
// statement (is_toast in column 8).
std::expected<Relation, Error> remote_relation(const vantar::row::Row& row, bool with_is_toast) {
  // Columns as kRelationLookup and kDependencies lay them out: 0 oid, 1 relname, 2 relnsname, 3
  // reltablespace, 4 relfilenode, 5 relkind, 7 reltoastrelid, 8 is_toast; column 6, the path, is
  // left to RemoteRecorder.
  Relation r;
  auto oid = client_result(row.get_oid(0));
  if (!oid) return std::unexpected(std::move(oid.error()));
  r.oid = *oid;
  auto relname = client_result(row.get_text(1));
  if (!relname) return std::unexpected(std::move(relname.error()));
  r.relname = std::string(*relname);
  auto relnsname = client_result(row.get_text(2));
  if (!relnsname) return std::unexpected(std::move(relnsname.error()));
  r.relnsname = std::string(*relnsname);
  auto reltablespace = client_result(row.get_oid(3));
  if (!reltablespace) return std::unexpected(std::move(reltablespace.error()));
  r.reltablespace = *reltablespace;
  auto relfilenode = client_result(row.get_oid(4));
  if (!relfilenode) return std::unexpected(std::move(relfilenode.error()));
  r.relfilenode = *relfilenode;
  auto relkind = client_result(row.get_i32(5));
  if (!relkind) return std::unexpected(std::move(relkind.error()));
  // The statement sends relkind as its ascii() code; the low byte gives the character back, e.g.
  // 'S' arrives as 83 and is stored as 83, which later compares equal to 'S'.
  r.relkind = static_cast<std::uint32_t>(*relkind) & 0xFFu;
  auto reltoastrelid = client_result(row.get_oid(7));
  if (!reltoastrelid) return std::unexpected(std::move(reltoastrelid.error()));
  r.reltoastrelid = *reltoastrelid;
  if (with_is_toast) {
    auto is_toast = client_result(row.get_i32(8));
    if (!is_toast) return std::unexpected(std::move(is_toast.error()));
    // Any nonzero value counts as a TOAST relation; kDependencies gives 1 for the TOAST table and
    // its indexes and 0 for everything else.
    r.is_toast = *is_toast != 0;
  }
  return r;
}

// Everything the verification records of a remote relation but its file-map entry.
class RemoteRecorder {
 public:
  // The first relation recorded in a tablespace that has a path fixes that tablespace's directory:
  // the first part split_r gives of the path in column 6.
  std::expected<void, Error> record(const vantar::row::Row& row, const Relation& r) {
    // Once a tablespace has a directory, column 6 is no longer read for it, so a later relation
    // with a different path there goes unnoticed here.
    if (!dirs_.contains(r.reltablespace)) {
      // A relation without storage (a view of the same name) has no path;
      // the definition comparison reports it.
      auto path = opt_text(row, 6);
      if (!path) return std::unexpected(std::move(path.error()));
      // A NULL path, or one that split_r cannot split, records no directory, so a later relation
      // in the same tablespace can still set it.
      if (*path)
        if (auto parts = split_r(**path, '/')) dirs_.emplace(r.reltablespace, std::string(parts->first));
    }
    // Every recorded relation appends its file number, in recording order; nothing removes a
    // number recorded twice.
    rel_oids_[r.reltablespace].push_back(r.relfilenode);
    return {};
  }
  // Mutable, so that verify can move the map into the returned state once recording is over.
  std::map<std::uint32_t, std::string>& dirs() { return dirs_; }
  const RelOidsMap& rel_oids() const { return rel_oids_; }

 private:
  std::map<std::uint32_t, std::string> dirs_;
  RelOidsMap rel_oids_;
};

// The client's own text for a lookup without its one row, with a detail that
// says what the source lacks: most often the connection string names
// another database.
Error not_one_on_source(const Relation& table, std::size_t found) {
  // E.g. found 0 gives "The source has no table <name>.", and found 2 gives "The source has 2
  // relations named <name>."; the message text is the client's own RowCount error.
  const std::string name = quoted_name(table);
  std::string detail = found == 0 ? "The source has no table " + name + "."
                                  : "The source has " + std::to_string(found) + " relations named " + name + ".";
  return errors::Custom{vantar::Error(vantar::error::Kind::RowCount).to_string(), std::move(detail)};
}

// Both fields stay empty when the source returns NULL; verify refuses either one only at its end,
// after every table has been checked.
struct RemoteDatabase {
  std::optional<std::uint32_t> oid;
  std::optional<std::uint32_t> default_tablespace;
};

// Only the first two columns are read: the database OID and its default tablespace, in that order.
std::expected<RemoteDatabase, Error> read_remote_database(vantar::Client& client) {
  auto row = client_result(client.query_one(import_statements::kDatabase));
  if (!row) return std::unexpected(std::move(row.error()));
  RemoteDatabase db;
  auto oid = opt_oid(*row, 0);
  if (!oid) return std::unexpected(std::move(oid.error()));
  db.oid = *oid;
  auto tablespace = opt_oid(*row, 1);
  if (!tablespace) return std::unexpected(std::move(tablespace.error()));
  db.default_tablespace = *tablespace;
  return db;
}

// A NULL version text is passed on as nullopt, so check_remote_version decides what a missing
// version means.
std::expected<void, Error> check_version(vantar::Client& client) {
  auto row = client_result(client.query_one(import_statements::kVersion));
  if (!row) return std::unexpected(std::move(row.error()));
  auto text = opt_text(*row, 0);
  if (!text) return std::unexpected(std::move(text.error()));
  return check_remote_version(*text ? std::optional<std::string_view>(**text) : std::nullopt);
}

// The prepared statements of the per-table checks on the source.
struct SourceStatements {
  // Statements prepared once in verify and reused for every table; they must outlive each
  // verify_table call.
  const vantar::Statement& dependencies;
  const vantar::Statement& stored_values;
};

// Each side's reserved words, used to print a name the way that side would quote it.
struct ReservedWordSets {
  const pgt::ReservedWords& local;
  const pgt::ReservedWords& remote;
};

// References only; remote is the element of remote_tables at the same index as local in
// local_relations.
struct TableToVerify {
  const Relation& local;
  const std::vector<Relation>& local_dependencies;
  const Relation& remote;
};

// Text that one side cannot give as UTF-8 names the table it was met in. The
// source checks its own: it refuses to send the connection text that is not
// UTF-8 (a SQL_ASCII database's other bytes) with the server's error.
Error naming_table(Error error, const Relation& table, const pgt::ReservedWords& reserved) {
  // E.g. "Table s.t cannot be imported". Only a server report with one of the two conversion
  // SQLSTATEs gets the conversion text; every other error, whether from the client or not, goes
  // through naming_subject.
  const std::string subject = "Table " + fmt_rel_name(table.relnsname, table.relname, reserved) + " cannot be imported";
  if (const auto* client = error.get_if<errors::Client>()) {
    const vantar::error::DbError* report = client->error.as_db_error();
    if (report && (report->code == kCharacterNotInRepertoire || report->code == kUntranslatableCharacter))
      return errors::Custom{subject + ": text of its definition on the source cannot be converted: " + report->message};
  }
  return naming_subject(std::move(error), subject);
}

// One listed table against its source twin: definitions, dependencies, what
// its stored values need and what computed them.
std::expected<void, Error> verify_table(vantar::Client& client, LocalCatalog& local, RemoteCatalog& remote,
                                        const SourceStatements& statements, const ReservedWordSets& reserved,
                                        const TableToVerify& table, RemoteRecorder& recorder, FileMap& file_map) {
  // compare_tables runs first because its infos feed every later check; each check returns on the
  // first failure.
  auto infos = compare_tables(local, remote, reserved.local, reserved.remote, table.local.oid, table.remote.oid);
  if (!infos) return std::unexpected(std::move(infos.error()));
  if (auto inherited = check_inherited(local, remote, *infos, reserved.local); !inherited)
    return std::unexpected(std::move(inherited.error()));
  if (auto indexes = check_index_validity(local, remote, *infos, reserved.local); !indexes)
    return std::unexpected(std::move(indexes.error()));

  // The remote OID is sent as decimal text; the statement was prepared with an oid parameter.
  const std::array<vantar::Param, 1> params{std::to_string(table.remote.oid)};
  auto rows = client_result(client.query(statements.dependencies, params));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Relation> remote_dependencies;
  // Each dependency is recorded as it is read, so its file number and directory enter the recorder
  // even if a later check refuses the table.
  for (const vantar::row::Row& row : *rows) {
    auto dependency = remote_relation(row, true);
    if (!dependency) return std::unexpected(std::move(dependency.error()));
    if (auto recorded = recorder.record(row, *dependency); !recorded) return std::unexpected(std::move(recorded.error()));
    remote_dependencies.push_back(std::move(*dependency));
  }

  if (auto matched = match_dependencies(local, remote, *infos, {table.local, table.local_dependencies}, reserved.local,
                                        {table.remote, remote_dependencies}, reserved.remote, file_map);
      !matched)
    return std::unexpected(std::move(matched.error()));
  // After the indexes matched by name: the statement gives their columns too.
  if (auto values = check_stored_values(local, client, statements.stored_values, *infos, reserved.local); !values)
    return std::unexpected(std::move(values.error()));
  // The last check's result is the table's result.
  return check_used_objects(local, remote, *infos, reserved.local);
}

// The order matters: the version gate and the database row come first; each listed table must be
// found exactly once before any comparison; and the per-table statements are prepared only after
// the lookups.
std::expected<RemoteState, Error> verify(vantar::Client& client, spi_helper::SpiClient& spi,
                                         const RelationList& local_relations) {
  if (auto version = check_version(client); !version) return std::unexpected(std::move(version.error()));
  auto database = read_remote_database(client);
  if (!database) return std::unexpected(std::move(database.error()));

  // $1 is the relation name and $2 the schema name, both compared as varchar on the source.
  const std::array<std::uint32_t, 2> lookup_types{kVarcharType, kVarcharType};
  auto lookup = client_result(client.prepare_typed(import_statements::kRelationLookup, lookup_types, "relgraft_lookup"));
  if (!lookup) return std::unexpected(std::move(lookup.error()));

  RemoteState state;
  RemoteRecorder recorder;
  std::vector<Relation> remote_tables;
  // One remote table per listed table; the second loop indexes this vector with the same i.
  remote_tables.reserve(local_relations.size());
  for (const auto& [local_table, local_dependencies] : local_relations) {
    const std::array<vantar::Param, 2> params{local_table.relname, local_table.relnsname};
    auto rows = client_result(client.query(*lookup, params));
    if (!rows) return std::unexpected(std::move(rows.error()));
    // Anything but exactly one row refuses the import before that table is recorded or mapped.
    if (rows->size() != 1) return std::unexpected(not_one_on_source(local_table, rows->size()));
    const vantar::row::Row& row = rows->front();
    auto remote = remote_relation(row, false);
    if (!remote) return std::unexpected(std::move(remote.error()));
    if (auto recorded = recorder.record(row, *remote); !recorded) return std::unexpected(std::move(recorded.error()));
    // Keyed by the remote tablespace and file number; a remote file seen twice keeps the local
    // file of the last table that named it.
    state.file_map.insert_or_assign(RemoteFileDesc{remote->reltablespace, remote->relfilenode},
                                    local_file_desc(local_table));
    remote_tables.push_back(std::move(*remote));
  }

  // The local catalog reads through SPI, the remote one through the client; each side's reserved
  // words are read from its own catalog.
  LocalCatalog local(spi);
  RemoteCatalog remote(client);
  auto local_reserved = pgt::get_reserved_words(local);
  if (!local_reserved) return std::unexpected(std::move(local_reserved.error()));
  auto remote_reserved = pgt::get_reserved_words(remote);
  if (!remote_reserved) return std::unexpected(std::move(remote_reserved.error()));
  // Database-level settings are compared before any table-level check.
  if (auto databases = check_databases(local, remote, local_relations, *local_reserved); !databases)
    return std::unexpected(std::move(databases.error()));

  // Both per-table statements take the remote table's OID as their only parameter.
  const std::array<std::uint32_t, 1> oid_parameter{kOidType};
  auto dependencies =
      client_result(client.prepare_typed(import_statements::kDependencies, oid_parameter, "relgraft_dependencies"));
  if (!dependencies) return std::unexpected(std::move(dependencies.error()));
  auto stored_values =
      client_result(client.prepare_typed(import_statements::kStoredValues, oid_parameter, "relgraft_stored_values"));
  if (!stored_values) return std::unexpected(std::move(stored_values.error()));
  const SourceStatements statements{*dependencies, *stored_values};
  const ReservedWordSets reserved{*local_reserved, *remote_reserved};

  for (std::size_t i = 0; i < local_relations.size(); ++i) {
    const auto& [local_table, local_dependencies] = local_relations[i];
    const TableToVerify table{local_table, local_dependencies, remote_tables[i]};
    // Only errors from verify_table are wrapped with the table's name; the foreign-key and
    // REL_OIDS steps report their own.
    if (auto verified = verify_table(client, local, remote, statements, reserved, table, recorder, state.file_map);
        !verified)
      return std::unexpected(naming_table(std::move(verified.error()), local_table, *local_reserved));
    elog::report(elog::Level::Debug5, "relgraft", __LINE__,
                 format_args("Verifying table: {} is OK",
                             fmt_rel_name(local_table.relnsname, local_table.relname, *local_reserved)));
  }

  // Foreign keys are checked after every table has passed, across the whole list together.
  if (auto keys = check_foreign_keys(local, client, local_relations, remote_tables, *local_reserved); !keys)
    return std::unexpected(std::move(keys.error()));

  // rel_oids_text needs the default tablespace only when some relation lies in tablespace 0.
  auto rel_oids = rel_oids_text(recorder.rel_oids(), database->oid, database->default_tablespace);
  if (!rel_oids) return std::unexpected(std::move(rel_oids.error()));
  // The checks are repeated here so that a missing value is refused even when no relation needed
  // it.
  if (!database->oid) return std::unexpected(Error(errors::MissingDatabaseOid{}));
  if (!database->default_tablespace) return std::unexpected(Error(errors::MissingDefaultTablespaceOid{}));
  state.rel_oids = std::move(*rel_oids);
  // Moves the directories out; the recorder is not used afterwards.
  state.remote_tablespace_dirs = std::move(recorder.dirs());
  state.remote_database_oid = *database->oid;
  state.remote_default_tablespace_oid = *database->default_tablespace;
  return state;
}

}  // namespace

// The connection string is parsed before anything is opened, so a malformed one opens neither SPI
// nor a connection.
std::expected<VerifiedSource, Error> prepare(const std::string& conninfo, const RelationList& local_relations,
                                             const RemoteAccess& access) {
  auto config = vantar::config::Config::parse(conninfo);
  if (!config) return std::unexpected(Error(errors::Connect{std::move(config.error())}));

  auto spi = spi_helper::SpiClient::create();
  if (!spi) return std::unexpected(Error(errors::Spi{std::move(spi.error())}));

  // Pinned as the local search_path is, so that both sides print names alike.
  auto client = connect_to_source(*config, access);
  if (!client) return std::unexpected(std::move(client.error()));
  // Held for the rest of prepare, so it covers the whole of verify over this connection.
  const CancelAtBackendExit cancelling(client->shared_connection());

  std::expected<RemoteState, Error> state = verify(*client, *spi, local_relations);
  // SPI is closed whatever verify returned, before its result is looked at.
  spi->close();
  if (!state) return std::unexpected(std::move(state.error()));
  // The still-open client goes to the caller together with what the verification found.
  return VerifiedSource{std::move(*client), std::move(*state)};
}

// The SPI client is closed on every path after it is created, the DEALLOCATE failure included.
std::expected<void, Error> verify_again(VerifiedSource& source, const RelationList& local_relations) {
  auto spi = spi_helper::SpiClient::create();
  if (!spi) return std::unexpected(Error(errors::Spi{std::move(spi.error())}));
  // The first verification's named statements are still the session's.
  if (auto cleared = source.client.query("DEALLOCATE ALL"); !cleared) {
    spi->close();
    return std::unexpected(Error(errors::Client{std::move(cleared.error())}));
  }
  // verify prepares "relgraft_lookup", "relgraft_dependencies" and "relgraft_stored_values" again;
  // the statements cleared just above would otherwise clash with those names.
  std::expected<RemoteState, Error> state = verify(source.client, *spi, local_relations);
  spi->close();
  if (!state) return std::unexpected(std::move(state.error()));
  // The new RemoteState is discarded: only agreement matters here, and source.state keeps what
  // prepare found.
  return {};
}

}  // namespace relgraft
