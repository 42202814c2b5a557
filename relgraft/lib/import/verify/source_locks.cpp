#include "relgraft/lib/import/verify/source_locks.h"

namespace relgraft {

std::string sql_identifier(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string source_lock_statement(const RelationList& relations) {
  std::string from;
  int count = 0;
  // Each under an alias of its own: a relation named twice is no error then.
  const auto name = [&](const Relation& r) {
    from += (from.empty() ? "ONLY " : ", ONLY ") + sql_identifier(r.relnsname) + "." + sql_identifier(r.relname) +
            " r" + std::to_string(++count);
  };
  for (const auto& [table, dependencies] : relations) {
    name(table);
    for (const Relation& dependency : dependencies)
      if (dependency.relkind == 'S') name(dependency);
  }
  return "SELECT FROM " + from;
}

}  // namespace relgraft
