/*
 * Reads the local side of an import through SPI: the current database and its default tablespace,
 * each listed table, and each table's dependent relations. look_up_local runs its statements in a
 * fixed order: the database first, then the listed relations, each kind-checked and recorded for
 * its tablespace directory. The ownership check for every listed table follows, and the
 * dependencies per table come last. Every relation row becomes a Relation through
 * get_relation_from_tuple, with OID datums cut to their low 32 bits. An SPI error or a NULL
 * required column stops the lookup at once.
 */
#include "relgraft/lib/import/local_lookup.h"

#include <array>
#include <optional>

#include "relgraft/lib/import/split.h"
#include "relgraft/lib/import/statements.h"

namespace relgraft {

namespace {

using orvikx::pure::datum::Datum;
using spi_helper::Arg;

constexpr orvikx::pure::datum::Oid kTextArrayType = 1009;
constexpr orvikx::pure::datum::Oid kOidType = 26;
// OIDs below this one belong to objects the server created itself.
constexpr std::uint32_t kFirstNormalObjectId = 16384;

std::uint32_t low32(Datum d) { return static_cast<std::uint32_t>(d & 0xFFFFFFFFu); }

// Separates an SPI failure, which becomes an error, from a NULL column, which comes back as an
// empty optional for the caller to judge.
std::expected<std::optional<Datum>, Error> datum_of(const spi_helper::Tuple& tuple, std::size_t column) {
  auto value = tuple.binvalue(column);
  if (!value) return std::unexpected(Error(errors::Spi{std::move(value.error())}));
  return *value;
}

std::expected<Datum, Error> required_datum(const spi_helper::Tuple& tuple, std::size_t column,
                                           const char* name) {
  auto value = datum_of(tuple, column);
  if (!value) return std::unexpected(std::move(value.error()));
  // A NULL is reported under `name`, so each caller names the column that was missing.
  if (!*value) return std::unexpected(Error(errors::MissingValue{name}));
  return **value;
}

std::string quoted_name(const Relation& r) { return "\"" + r.relnsname + "\".\"" + r.relname + "\""; }

// Column 7, the relation's file path: its directory fixes the tablespace's entry.
std::expected<void, Error> record_directory(const spi_helper::Tuple& tuple, const Relation& relation,
                                            std::map<std::uint32_t, std::string>& dirs) {
  auto path = get_string_from_tuple(tuple, 7);
  if (!path) return std::unexpected(std::move(path.error()));
  auto parts = split_r(*path, '/');
  // A path that split_r cannot split on '/' yields no directory and is reported as a missing
  // local_tblspc_path.
  if (!parts) return std::unexpected(Error(errors::MissingValue{"local_tblspc_path"}));
  dirs.try_emplace(relation.reltablespace, std::string(parts->first));
  return {};
}

std::expected<spi_helper::Dataset, Error> run(spi_helper::SpiClient& client, std::string_view sql,
                                              std::span<const Arg> args) {
  auto output = args.empty() ? client.execute(sql) : client.execute_with_args(sql, args);
  if (!output) return std::unexpected(std::move(output.error()));
  return output->into_dataset();
}

bool is_system_relation(const Relation& r) {
  // Either test is enough: an OID below kFirstNormalObjectId, or one of the three listed schemas,
  // marks the relation as a system one.
  return r.oid < kFirstNormalObjectId || r.relnsname == "pg_catalog" || r.relnsname == "pg_toast" ||
         r.relnsname == "information_schema";
}

// Replacing a table's files is the owner's business, and never a catalog's.
std::expected<void, Error> check_may_import(spi_helper::SpiClient& client, const Relation& table) {
  if (is_system_relation(table))
    return std::unexpected(
        Error(errors::Custom{"object " + quoted_name(table) + " is a system relation and cannot be imported"}));
  const std::array<Arg, 1> args{Arg::make(kOidType, table.oid)};
  auto rows = run(client, import_statements::kOwnership, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  bool owns = false;
  // Ownership counts only when the statement returns exactly one row whose column 1 is non-NULL
  // and nonzero; zero rows, several rows or NULL all refuse the import.
  if (rows->rows() == 1) {
    auto value = datum_of(rows->tuple(0), 1);
    if (!value) return std::unexpected(std::move(value.error()));
    owns = value->has_value() && **value != 0;
  }
  if (!owns)
    return std::unexpected(Error(errors::Custom{"must be owner of table " + quoted_name(table) + " to import it"}));
  return {};
}

}  // namespace

std::expected<std::string, Error> get_string_from_tuple(const spi_helper::Tuple& tuple, std::size_t column) {
  auto value = tuple.value(column);
  if (!value) return std::unexpected(Error(errors::Spi{std::move(value.error())}));
  if (!*value) return std::unexpected(Error(errors::MissingValue{"column#" + std::to_string(column)}));
  return (*value)->to_string_lossy();
}

std::expected<Relation, Error> get_relation_from_tuple(const spi_helper::Tuple& tuple) {
  Relation r;
  auto oid = required_datum(tuple, 1, "oid");
  if (!oid) return std::unexpected(std::move(oid.error()));
  r.oid = low32(*oid);
  auto relname = get_string_from_tuple(tuple, 2);
  if (!relname) return std::unexpected(std::move(relname.error()));
  r.relname = std::move(*relname);
  auto relnsname = get_string_from_tuple(tuple, 3);
  if (!relnsname) return std::unexpected(std::move(relnsname.error()));
  r.relnsname = std::move(*relnsname);
  auto reltablespace = required_datum(tuple, 4, "reltablespace");
  if (!reltablespace) return std::unexpected(std::move(reltablespace.error()));
  r.reltablespace = low32(*reltablespace);
  auto relfilenode = required_datum(tuple, 5, "relfilenode");
  if (!relfilenode) return std::unexpected(std::move(relfilenode.error()));
  r.relfilenode = low32(*relfilenode);
  auto relkind = required_datum(tuple, 6, "relkind");
  if (!relkind) return std::unexpected(std::move(relkind.error()));
  // Only the low byte of relkind is kept, so it compares directly with character literals such as
  // 'r' and 'm'.
  r.relkind = static_cast<std::uint32_t>(*relkind & 0xFFu);
  // Column 7 is skipped here because it is the file path that record_directory reads from the same
  // tuple.
  auto reltoastrelid = required_datum(tuple, 8, "reltoastrelid");
  if (!reltoastrelid) return std::unexpected(std::move(reltoastrelid.error()));
  r.reltoastrelid = low32(*reltoastrelid);
  auto is_toast = required_datum(tuple, 9, "is_toast");
  if (!is_toast) return std::unexpected(std::move(is_toast.error()));
  r.is_toast = *is_toast != 0;
  return r;
}

std::expected<LocalLookup, Error> look_up_local(spi_helper::SpiClient& client, Datum tables) {
  LocalLookup out;

  auto database = run(client, import_statements::kDatabase, {});
  if (!database) return std::unexpected(std::move(database.error()));
  // Whether a database row came back is noted now but reported only at the end, after every other
  // statement has run; if several rows come back, the last one's values stay.
  const bool database_found = database->rows() > 0;
  for (auto tuple : *database) {
    auto oid = required_datum(tuple, 1, "local_query_database_oid");
    if (!oid) return std::unexpected(std::move(oid.error()));
    auto tablespace = required_datum(tuple, 2, "local_query_def_tblspc_oid");
    if (!tablespace) return std::unexpected(std::move(tablespace.error()));
    out.database_oid = low32(*oid);
    out.default_tablespace_oid = low32(*tablespace);
  }

  const std::array<Arg, 1> list_args{Arg::make(kTextArrayType, tables)};
  auto listed = run(client, import_statements::kListedRelations, list_args);
  if (!listed) return std::unexpected(std::move(listed.error()));
  for (auto tuple : *listed) {
    auto table = get_relation_from_tuple(tuple);
    if (!table) return std::unexpected(std::move(table.error()));
    // The first relation of another kind stops the lookup before any ownership check or dependency
    // query runs.
    if (table->relkind != 'r' && table->relkind != 'm')
      return std::unexpected(
          Error(errors::Custom{"object " + quoted_name(*table) + " neither table nor materialized view"}));
    if (auto dir = record_directory(tuple, *table, out.tablespace_dirs); !dir)
      return std::unexpected(std::move(dir.error()));
    out.relations.emplace_back(std::move(*table), std::vector<Relation>());
  }

  // Ownership is checked only after every listed relation has been read and kind-checked, and
  // before any dependency is fetched.
  for (const auto& entry : out.relations)
    if (auto allowed = check_may_import(client, entry.first); !allowed)
      return std::unexpected(std::move(allowed.error()));

  // Dependencies are fetched per table in list order and are also recorded for their directories,
  // so a tablespace first seen through a dependency gets its entry here.
  for (auto& [table, dependencies] : out.relations) {
    const std::array<Arg, 1> args{Arg::make(kOidType, table.oid)};
    auto rows = run(client, import_statements::kDependencies, args);
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (auto tuple : *rows) {
      auto dependency = get_relation_from_tuple(tuple);
      if (!dependency) return std::unexpected(std::move(dependency.error()));
      if (auto dir = record_directory(tuple, *dependency, out.tablespace_dirs); !dir)
        return std::unexpected(std::move(dir.error()));
      dependencies.push_back(std::move(*dependency));
    }
  }

  if (!database_found) return std::unexpected(Error(errors::MissingValue{"local_database_oid"}));
  return out;
}

}  // namespace relgraft
