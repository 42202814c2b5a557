/*
 * Refuses a hand-over when a relation of the file map lacks a remote file in a given set. That set
 * is either the main files the backup wrote or the remote files the catalog still names
 * afterwards. Both checks share all_present and differ only in the set and the text around the
 * relation's name.
 */
#include "relgraft/lib/import/hand_over/completeness.h"

#include <set>
#include <string_view>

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
  // When no listed table or dependency is missing, the lowest missing OID is given, as the set is
  // ordered.
  return "with OID " + std::to_string(*missing.begin());
}

// Refuses, naming the first relation whose remote file is not in `present`.
std::expected<void, Error> all_present(const FileMap& file_map, const RemoteFileSet& present,
                                       const RelationList& relations, std::string_view before,
                                       std::string_view after) {
  std::set<std::uint32_t> missing;
  // Each file map key absent from present adds its local relation's OID, so a relation missing
  // several files is named once.
  for (const auto& [key, local] : file_map)
    if (!present.contains(key)) missing.insert(local.oid);
  // An empty file map always passes.
  if (missing.empty()) return {};
  return std::unexpected(errors::Custom{std::string(before) + describe(missing, relations) + std::string(after)});
}

}  // namespace

std::expected<void, Error> check_all_received(const FileMap& file_map, const ReceivedMainFiles& received,
                                              const RelationList& relations) {
  return all_present(file_map, received, relations, "The backup holds no main file of relation ",
                     "; it may have been rewritten on the remote server after it was verified. Nothing was imported.");
}

std::expected<void, Error> check_unchanged(const FileMap& file_map, const RemoteFileSet& remaining,
                                           const RelationList& relations) {
  return all_present(file_map, remaining, relations, "The files of relation ",
                     " changed on the remote server while the backup ran; it may have been rewritten. Nothing was "
                     "imported.");
}

}  // namespace relgraft
