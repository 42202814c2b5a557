#include "relgraft/lib/import/completeness.h"

#include <set>

namespace relgraft {

namespace {

// The first missing relation in list order, by name; else by OID.
std::string describe(const std::set<std::uint32_t>& missing, const RelationList& relations) {
  for (const auto& [table, dependencies] : relations) {
    if (missing.contains(table.oid)) return "\"" + table.relnsname + "\".\"" + table.relname + "\"";
    for (const Relation& dependency : dependencies)
      if (missing.contains(dependency.oid))
        return "\"" + dependency.relnsname + "\".\"" + dependency.relname + "\"";
  }
  return "with OID " + std::to_string(*missing.begin());
}

}  // namespace

std::expected<void, Error> check_all_received(const FileMap& file_map, const ReceivedMainFiles& received,
                                              const RelationList& relations) {
  std::set<std::uint32_t> missing;
  for (const auto& [key, local] : file_map)
    if (!received.contains(key)) missing.insert(local.oid);
  if (missing.empty()) return {};
  return std::unexpected(errors::Custom{"The backup holds no main file of relation " + describe(missing, relations) +
                                        "; it may have been rewritten on the remote server after it was verified. "
                                        "Nothing was imported."});
}

}  // namespace relgraft
