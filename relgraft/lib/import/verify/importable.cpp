/*
 * Decides from a relation's pg_class fields alone whether an import may replace it, answering each
 * refusal with a Custom error that carries the message text. check_listed_relation tests the kind
 * first, then system status, then persistence. check_dependency tests persistence only, and its
 * message names both the dependency and its table.
 */
#include "relgraft/lib/import/verify/importable.h"

namespace relgraft {

namespace {

// OIDs below this one belong to objects the server created itself.
constexpr std::uint32_t kFirstNormalObjectId = 16384;

// A relation counts as a system one either by a low OID or by sitting in one of the three built-in
// schemas, so a table created later inside pg_catalog is refused too.
bool is_system_relation(const Relation& r) {
  return r.oid < kFirstNormalObjectId || r.relnsname == "pg_catalog" || r.relnsname == "pg_toast" ||
         r.relnsname == "information_schema";
}

std::expected<void, Error> refuse(std::string text) { return std::unexpected(Error(errors::Custom{std::move(text)})); }

std::expected<void, Error> check_persistence(const Relation& r, const std::string& name) {
  // Persistence values other than 't' and 'u' pass unchanged.
  if (r.relpersistence == 't') return refuse("object " + name + " is temporary and cannot be imported");
  if (r.relpersistence == 'u')
    return refuse("object " + name +
                  " is unlogged and cannot be imported: an unlogged relation's rows are never in a base backup");
  return {};
}

}  // namespace

std::string quoted_name(const Relation& r) { return "\"" + r.relnsname + "\".\"" + r.relname + "\""; }

std::expected<void, Error> check_listed_relation(const Relation& relation) {
  if (relation.relkind != 'r' && relation.relkind != 'm')
    return refuse("object " + quoted_name(relation) + " neither table nor materialized view");
  if (is_system_relation(relation))
    return refuse("object " + quoted_name(relation) + " is a system relation and cannot be imported");
  return check_persistence(relation, quoted_name(relation));
}

std::expected<void, Error> check_dependency(const Relation& dependency, const Relation& table) {
  return check_persistence(dependency, quoted_name(dependency) + " of table " + quoted_name(table));
}

}  // namespace relgraft
