/*
 * Checks, after a backup, that every relation of the file map has its remote file in a given set.
 * If one does not, it refuses the import with a Custom error that names the first missing
 * relation. check_all_received tests the set of main files the backup wrote; check_unchanged tests
 * the remote files the catalog still names.
 */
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
  // No listed table or dependency matched, so the lowest missing OID is given, as the set is
  // ordered.
  return "with OID " + std::to_string(*missing.begin());
}

// The local relations whose remote files are not among `present`.
std::set<std::uint32_t> missing_from(const FileMap& file_map, const RemoteFileSet& present) {
  std::set<std::uint32_t> missing;
  // The file map is keyed by remote file; a key absent from present puts its local relation's OID
  // in the set, once however many of its keys are absent.
  for (const auto& [key, local] : file_map)
    if (!present.contains(key)) missing.insert(local.oid);
  return missing;
}

}  // namespace

std::expected<void, Error> check_all_received(const FileMap& file_map, const ReceivedMainFiles& received,
                                              const RelationList& relations) {
  const auto missing = missing_from(file_map, received);
  // An empty file map passes both checks.
  if (missing.empty()) return {};
  return std::unexpected(errors::Custom{"The backup holds no main file of relation " + describe(missing, relations) +
                                        "; it may have been rewritten on the remote server after it was verified. "
                                        "Nothing was imported."});
}

std::expected<void, Error> check_unchanged(const FileMap& file_map, const RemoteFileSet& remaining,
                                           const RelationList& relations) {
  const auto missing = missing_from(file_map, remaining);
  if (missing.empty()) return {};
  return std::unexpected(errors::Custom{"The files of relation " + describe(missing, relations) +
                                        " changed on the remote server while the backup ran; it may have been "
                                        "rewritten. Nothing was imported."});
}

}  // namespace relgraft
