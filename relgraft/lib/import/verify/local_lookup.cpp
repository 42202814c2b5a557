/*
 * Reads, checks and locks, through SPI, the local relations an import will replace.
 * resolve_listed_names turns the listed names into distinct OIDs, and lock_listed_tables checks
 * each table and locks them all in OID order. look_up_local then reads the database and its
 * default tablespace, reads the tables again in list order and records their directories. It also
 * reads and locks each table's dependencies, and refuses relations in use or whose file numbers
 * clash with this session's temporary relations. The dependency locks rest on the tables being
 * locked first, and the returned LocalLookup carries the relations and tablespace directories.
 */
#include "relgraft/lib/import/verify/local_lookup.h"

#include <algorithm>
#include <array>
#include <optional>

#include "relgraft/lib/import/verify/importable.h"
#include "relgraft/lib/import/verify/relation_dir.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/spi_helper/arrays.h"
#include "server-bindings/bindings/relation_lock.h"
#include "server-bindings/bindings/relation_use.h"

namespace relgraft {

namespace {

using orvikx::pure::datum::Datum;
using spi_helper::Arg;

// Type OIDs of the SPI arguments bound below.
constexpr orvikx::pure::datum::Oid kTextArrayType = 1009;
constexpr orvikx::pure::datum::Oid kOidType = 26;
constexpr orvikx::pure::datum::Oid kOidArrayType = 1028;

// OIDs and file numbers arrive as Datums, and only their low 32 bits are kept.
std::uint32_t low32(Datum d) { return static_cast<std::uint32_t>(d & 0xFFFFFFFFu); }

// An SPI failure becomes Spi, while a SQL NULL becomes an empty optional rather than an error.
std::expected<std::optional<Datum>, Error> datum_of(const spi_helper::Tuple& tuple, std::size_t column) {
  auto value = tuple.binvalue(column);
  if (!value) return std::unexpected(Error(errors::Spi{std::move(value.error())}));
  return *value;
}

// For columns that must not be NULL: a NULL becomes MissingValue carrying `name`.
std::expected<Datum, Error> required_datum(const spi_helper::Tuple& tuple, std::size_t column,
                                           const char* name) {
  auto value = datum_of(tuple, column);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(Error(errors::MissingValue{name}));
  return **value;
}

std::unexpected<Error> refuse(std::string text) { return std::unexpected(Error(errors::Custom{std::move(text)})); }

std::expected<spi_helper::Dataset, Error> run(spi_helper::SpiClient& client, std::string_view sql,
                                              std::span<const Arg> args) {
  // A statement with no arguments goes through plain execute rather than the form that takes
  // arguments.
  auto output = args.empty() ? client.execute(sql) : client.execute_with_args(sql, args);
  if (!output) return std::unexpected(std::move(output.error()));
  return output->into_dataset();
}

// A row of the listed-relations or dependency statement with its file path.
struct RelationRow {
  Relation relation;
  std::string path;
};

// Column 7, read once the relation is known to be one that has files.
std::expected<RelationRow, Error> with_path(const spi_helper::Tuple& tuple, Relation relation) {
  auto path = get_string_from_tuple(tuple, 7);
  if (!path) return std::unexpected(std::move(path.error()));
  return RelationRow{std::move(relation), std::move(*path)};
}

// Replacing a table's files is the owner's business.
std::expected<void, Error> check_owner(spi_helper::SpiClient& client, const Relation& table) {
  const std::array<Arg, 1> args{Arg::make(kOidType, table.oid)};
  auto rows = run(client, import_statements::kOwnership, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  bool owns = false;
  // Anything other than exactly one row, or a NULL or zero in that row's first column, counts as
  // not owning the table.
  if (rows->rows() == 1) {
    auto value = datum_of(rows->tuple(0), 1);
    if (!value) return std::unexpected(std::move(value.error()));
    owns = value->has_value() && **value != 0;
  }
  if (!owns) return refuse("must be owner of table " + quoted_name(table) + " to import it");
  return {};
}

// The listed relations in list order, each one that may be imported by the caller.
std::expected<std::vector<RelationRow>, Error> read_listed(spi_helper::SpiClient& client,
                                                           std::span<const std::uint32_t> oids) {
  // All OIDs go in one array argument, so the statement reads every listed relation in a single
  // call.
  const std::array<Arg, 1> args{Arg::make(kOidArrayType, spi_helper::construct_oid_array(oids))};
  auto rows = run(client, import_statements::kListedRelations, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<RelationRow> listed;
  for (auto tuple : *rows) {
    auto relation = get_relation_from_tuple(tuple);
    if (!relation) return std::unexpected(std::move(relation.error()));
    // The first refused relation stops the whole read, before its path is read.
    if (auto allowed = check_listed_relation(*relation); !allowed) return std::unexpected(allowed.error());
    auto row = with_path(tuple, std::move(*relation));
    if (!row) return std::unexpected(std::move(row.error()));
    listed.push_back(std::move(*row));
  }
  // A name resolved from the catalog cache whose row this snapshot lacks.
  for (std::size_t i = 0; i < oids.size(); ++i)
    if (i >= listed.size() || listed[i].relation.oid != oids[i])
      return refuse("could not open relation with OID " + std::to_string(oids[i]));
  // The order check above expects rows in list order. For OIDs {5, 7} and a row for 5 only, index
  // 1 runs past the rows and OID 7 is refused. Ownership is checked only once every OID has
  // matched its row.
  for (const auto& row : listed)
    if (auto owner = check_owner(client, row.relation); !owner) return std::unexpected(owner.error());
  return listed;
}

// Shared wording for both ways a dependency can change while its lock was awaited.
std::string waited_for_lock(const std::string& name, const char* what) {
  return name + " " + what + " in another session while the import waited for its lock; run the import again";
}

// A dependent relation read after its table was locked: its own lock, and the
// relation still as read (a sequence can be rewritten without its table's lock).
std::expected<void, Error> lock_dependency(const Relation& dependency, const Relation& table) {
  // The lock call yields the relation's current file number, or nothing once the relation no
  // longer exists.
  const auto file = orvikx::bindings::relation_lock::lock_exclusively(dependency.oid);
  const std::string name = "object " + quoted_name(dependency) + " of table " + quoted_name(table);
  if (!file) return refuse(waited_for_lock(name, "was dropped"));
  // A different file number means the dependency was rewritten after it was read, so the path read
  // with it no longer matches.
  if (*file != dependency.relfilenode) return refuse(waited_for_lock(name, "changed"));
  return {};
}

std::uint32_t tablespace_of(const Relation& r, const LocalLookup& local) {
  // A reltablespace of 0 stands for the database's default tablespace. Callers compare tablespaces
  // and build directories with the resolved value.
  return r.reltablespace != 0 ? r.reltablespace : local.default_tablespace_oid;
}

// The directory the import writes the relation's files into: checked to be
// one of this database's relation directories, whatever the path function said.
std::expected<void, Error> record_directory(const RelationRow& row, LocalLookup& local) {
  const Relation& r = row.relation;
  // The path is matched against the relation's resolved tablespace, this database's OID and the
  // relation's file number.
  const auto dir = relation_directory(row.path, {tablespace_of(r, local), local.database_oid, r.relfilenode});
  if (!dir)
    return refuse("the file path \"" + row.path + "\" of object " + quoted_name(r) +
                  " is not in a relation directory of this database");
  // The map is keyed by the raw reltablespace, so the key 0 holds the default tablespace's
  // directory. The first relation seen in a tablespace sets its entry, and later ones leave it
  // unchanged.
  local.tablespace_dirs.try_emplace(r.reltablespace, std::string(*dir));
  return {};
}

std::expected<void, Error> read_dependencies(spi_helper::SpiClient& client, const Relation& table,
                                             std::vector<Relation>& dependencies, LocalLookup& local) {
  const std::array<Arg, 1> args{Arg::make(kOidType, table.oid)};
  auto rows = run(client, import_statements::kDependencies, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto tuple : *rows) {
    // Passing the table makes a dependency whose name cannot be read be reported under the table's
    // name.
    auto dependency = get_relation_from_tuple(tuple, &table);
    if (!dependency) return std::unexpected(std::move(dependency.error()));
    if (auto allowed = check_dependency(*dependency, table); !allowed) return std::unexpected(allowed.error());
    auto row = with_path(tuple, std::move(*dependency));
    if (!row) return std::unexpected(std::move(row.error()));
    // A dependency's directory is recorded just as a table's is, so its tablespace gets an entry
    // too.
    if (auto dir = record_directory(*row, local); !dir) return std::unexpected(dir.error());
    dependencies.push_back(std::move(row->relation));
  }
  return {};
}

// Locks are taken in OID order, whatever the list's order: two imports of the
// same tables listed in different orders then wait for each other instead of
// deadlocking.
template <typename Item, typename OidOf>
std::vector<const Item*> in_oid_order(const std::vector<Item>& items, OidOf oid_of) {
  std::vector<const Item*> out;
  for (const Item& item : items) out.push_back(&item);
  // stable_sort keeps list order among equal OIDs. The pointers point into `items`, which must
  // outlive the result.
  std::stable_sort(out.begin(), out.end(), [&](const Item* a, const Item* b) { return oid_of(*a) < oid_of(*b); });
  return out;
}

// The dependents of all listed tables, once the tables are locked.
std::expected<void, Error> lock_dependencies(const RelationList& relations) {
  struct Dependency {
    const Relation* relation;
    const Relation* table;
  };
  std::vector<Dependency> all;
  // These are pointers into `relations`, which must stay unchanged until all locks are taken.
  for (const auto& [table, dependencies] : relations)
    for (const auto& dependency : dependencies) all.push_back({&dependency, &table});
  // Stops at the first dependency that was dropped or rewritten.
  for (const Dependency* d : in_oid_order(all, [](const Dependency& d) { return d.relation->oid; }))
    if (auto locked = lock_dependency(*d->relation, *d->table); !locked) return std::unexpected(locked.error());
  return {};
}

// Replacing the files of a relation that this session reads (an open cursor,
// the calling query itself) would change what it reads mid-way: refused as
// TRUNCATE refuses it.
void require_not_in_use(const RelationList& relations) {
  for (const auto& [table, dependencies] : relations) {
    // This call has no result to check; whatever happens for a relation in use is the binding's
    // doing.
    orvikx::bindings::relation_use::require_not_in_use(table.oid, "import into");
    for (const auto& dependency : dependencies)
      orvikx::bindings::relation_use::require_not_in_use(dependency.oid, "import into");
  }
}

// The import writes "t<backend>_<relfilenode>" files: were a temporary relation
// of this session to have one of the file numbers in the same tablespace,
// those would be its live files.
std::expected<void, Error> check_temporary_files(spi_helper::SpiClient& client, const LocalLookup& local) {
  std::vector<const Relation*> imported;
  std::vector<std::uint32_t> numbers;
  // Tables and their dependencies are both collected, since the import writes temporary files for
  // each.
  for (const auto& [table, dependencies] : local.relations) {
    imported.push_back(&table);
    for (const auto& dependency : dependencies) imported.push_back(&dependency);
  }
  for (const Relation* r : imported) numbers.push_back(r->relfilenode);
  const std::array<Arg, 1> args{Arg::make(kOidArrayType, spi_helper::construct_oid_array(numbers))};
  // The statement narrows this session's temporary relations to those using any of these numbers;
  // the tablespace is compared below.
  auto rows = run(client, import_statements::kSessionTemporaryFiles, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto tuple : *rows) {
    auto temporary = get_relation_from_tuple(tuple);
    if (!temporary) return std::unexpected(std::move(temporary.error()));
    // File numbers are unique only within a tablespace, so a clash counts only when both relations
    // resolve to the same tablespace, with 0 on either side read as the default.
    for (const Relation* r : imported)
      if (r->relfilenode == temporary->relfilenode && tablespace_of(*r, local) == tablespace_of(*temporary, local))
        return refuse("temporary relation " + quoted_name(*temporary) + " has the file number of " + quoted_name(*r) +
                      " in the same tablespace: the import's temporary files would be its own files; drop it or "
                      "import in another session");
  }
  return {};
}

}  // namespace

std::expected<std::string, Error> get_string_from_tuple(const spi_helper::Tuple& tuple, std::size_t column) {
  auto value = tuple.value(column);
  if (!value) return std::unexpected(Error(errors::Spi{std::move(value.error())}));
  // A NULL is reported by its column number, for example "column#7" for a missing path.
  if (!*value) return std::unexpected(Error(errors::MissingValue{"column#" + std::to_string(column)}));
  auto text = (*value)->to_utf8();
  if (!text) return std::unexpected(Error(errors::TextConversion{std::move(text.error())}));
  return std::move(*text);
}

std::expected<Relation, Error> get_relation_from_tuple(const spi_helper::Tuple& tuple, const Relation* table) {
  Relation r;
  auto oid = required_datum(tuple, 1, "oid");
  if (!oid) return std::unexpected(std::move(oid.error()));
  // The OID is read first so that an unreadable name below can still be reported with it.
  r.oid = low32(*oid);
  // Its names may be what cannot be read.
  const auto named = [&](Error e) {
    // A dependency whose names cannot be read is named by its table.
    if (table) return naming_subject(std::move(e), "Table " + quoted_name(*table) + " cannot be imported");
    return naming_subject(std::move(e), "Relation with OID " + std::to_string(r.oid) + " cannot be imported");
  };
  // Only the two name columns are wrapped with a subject; other failures pass through unnamed.
  auto relname = get_string_from_tuple(tuple, 2);
  if (!relname) return std::unexpected(named(std::move(relname.error())));
  r.relname = std::move(*relname);
  auto relnsname = get_string_from_tuple(tuple, 3);
  if (!relnsname) return std::unexpected(named(std::move(relnsname.error())));
  r.relnsname = std::move(*relnsname);
  auto reltablespace = required_datum(tuple, 4, "reltablespace");
  if (!reltablespace) return std::unexpected(std::move(reltablespace.error()));
  r.reltablespace = low32(*reltablespace);
  auto relfilenode = required_datum(tuple, 5, "relfilenode");
  if (!relfilenode) return std::unexpected(std::move(relfilenode.error()));
  r.relfilenode = low32(*relfilenode);
  auto relkind = required_datum(tuple, 6, "relkind");
  if (!relkind) return std::unexpected(std::move(relkind.error()));
  // relkind and relpersistence are single-byte values, so only their low 8 bits are kept.
  r.relkind = static_cast<std::uint32_t>(*relkind & 0xFFu);
  // Column 7 is skipped here because with_path reads the path separately.
  auto reltoastrelid = required_datum(tuple, 8, "reltoastrelid");
  if (!reltoastrelid) return std::unexpected(std::move(reltoastrelid.error()));
  r.reltoastrelid = low32(*reltoastrelid);
  auto is_toast = required_datum(tuple, 9, "is_toast");
  if (!is_toast) return std::unexpected(std::move(is_toast.error()));
  // Any nonzero Datum counts as true.
  r.is_toast = *is_toast != 0;
  auto relpersistence = required_datum(tuple, 10, "relpersistence");
  if (!relpersistence) return std::unexpected(std::move(relpersistence.error()));
  r.relpersistence = static_cast<char>(*relpersistence & 0xFFu);
  return r;
}

std::expected<std::vector<std::uint32_t>, Error> resolve_listed_names(spi_helper::SpiClient& client, Datum tables) {
  const std::array<Arg, 1> args{Arg::make(kTextArrayType, tables)};
  auto rows = run(client, import_statements::kListedNames, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<std::uint32_t> oids;
  for (auto tuple : *rows) {
    auto oid = required_datum(tuple, 1, "oid");
    if (!oid) return std::unexpected(std::move(oid.error()));
    // Names that resolve to the same relation keep only its first position, so OIDs 10, 12, 10
    // give {10, 12}.
    if (std::find(oids.begin(), oids.end(), low32(*oid)) == oids.end()) oids.push_back(low32(*oid));
  }
  return oids;
}

std::expected<void, Error> lock_listed_tables(spi_helper::SpiClient& client, std::span<const std::uint32_t> oids) {
  // Every check in read_listed, ownership included, is made before any lock is requested.
  auto listed = read_listed(client, oids);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // An empty lock result means the table no longer exists.
  for (const RelationRow* row : in_oid_order(*listed, [](const RelationRow& r) { return r.relation.oid; }))
    if (!orvikx::bindings::relation_lock::lock_exclusively(row->relation.oid))
      return refuse("table " + quoted_name(row->relation) +
                    " was dropped in another session while the import waited for its lock");
  return {};
}

std::expected<LocalLookup, Error> look_up_local(spi_helper::SpiClient& client, std::span<const std::uint32_t> oids) {
  LocalLookup out;

  auto database = run(client, import_statements::kDatabase, {});
  if (!database) return std::unexpected(std::move(database.error()));
  // A result with no row is MissingValue. With several rows, the values of the last row remain.
  if (database->rows() == 0) return std::unexpected(Error(errors::MissingValue{"local_database_oid"}));
  for (auto tuple : *database) {
    auto oid = required_datum(tuple, 1, "local_query_database_oid");
    if (!oid) return std::unexpected(std::move(oid.error()));
    auto tablespace = required_datum(tuple, 2, "local_query_def_tblspc_oid");
    if (!tablespace) return std::unexpected(std::move(tablespace.error()));
    out.database_oid = low32(*oid);
    out.default_tablespace_oid = low32(*tablespace);
  }

  // The tables are read again, so their file numbers and paths come from this call's snapshot.
  // Every check in read_listed, ownership included, runs again too.
  auto listed = read_listed(client, oids);
  if (!listed) return std::unexpected(std::move(listed.error()));
  for (auto& row : *listed) {
    if (auto dir = record_directory(row, out); !dir) return std::unexpected(std::move(dir.error()));
    // Each table starts with an empty dependency list that read_dependencies fills next.
    out.relations.emplace_back(std::move(row.relation), std::vector<Relation>());
  }

  // Every table's dependencies are read before any of them is locked, so the locks can follow one
  // OID order across all tables.
  for (auto& [table, dependencies] : out.relations)
    if (auto read = read_dependencies(client, table, dependencies, out); !read)
      return std::unexpected(std::move(read.error()));
  if (auto locked = lock_dependencies(out.relations); !locked) return std::unexpected(std::move(locked.error()));
  // This runs after every lock, so no relation is checked for use before it is locked.
  require_not_in_use(out.relations);

  // This runs last because it needs every table and dependency file number collected above.
  if (auto temporary = check_temporary_files(client, out); !temporary)
    return std::unexpected(std::move(temporary.error()));
  return out;
}

}  // namespace relgraft
