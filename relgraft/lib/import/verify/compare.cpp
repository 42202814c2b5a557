/*
 * Decides whether a local table and the relations that depend on it match their counterparts on
 * the remote server, and maps each remote file to the local file that stands for it.
 * compare_tables reads both definitions and compares, in turn, the column counts, each column
 * pair, the whole dumped definition with pg_attver stamps removed, and the access method.
 * match_dependencies pairs the TOAST table and index of each side, then every other dependency by
 * schema and name. It compares sequences by their limits and indexes by their dumped statements,
 * and records each remote (tablespace, relfilenode) pair in the FileMap. Every mismatch becomes an
 * Error whose text names the objects and shows both sides.
 */
#include "relgraft/lib/import/verify/compare.h"

#include <map>
#include <set>
#include <vector>
#include <unordered_map>

#include "relgraft/lib/import/verify/column_difference.h"
#include "relgraft/lib/import/verify/sequence_limits.h"
#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"
#include "relgraft/pgt_describer/reader.h"
#include "relgraft/pgt_describer/script.h"
#include "server-bindings/bindings/elog.h"

namespace relgraft {

namespace pgt = pgt_describer;
namespace elog = orvikx::bindings::elog;
using orvikx::pure::format::format_args;

namespace {

constexpr const char* kModule = "relgraft";

// Wraps a message as an errors::Custom Error; most refusals in this file take this form.
Error custom(std::string text) { return Error(errors::Custom{std::move(text)}); }

// Only the low byte of relkind is kept, so 'i' gives the one-character string "i".
std::string kind_char(std::uint32_t relkind) { return std::string(1, static_cast<char>(relkind & 0xFF)); }

std::string plain_name(const Relation& r) { return r.relnsname + "." + r.relname; }

// A TOAST relation is named by relkind alone: 't' is the TOAST table and any other kind the TOAST
// index. Among other relations only 'i' and 'S' get a word; any other kind is shown by its
// character.
std::string kind_name(const Relation& r) {
  if (r.is_toast) return r.relkind == 't' ? "TOAST table" : "TOAST index";
  switch (r.relkind) {
    case 'i': return "index";
    case 'S': return "sequence";
    default: return "relation of kind '" + kind_char(r.relkind) + "'";
  }
}

// The dependencies of `side` that `other` has not: by name, but for the TOAST
// table and index, whose names follow the OIDs of each server.
std::vector<std::string> only_on(const std::vector<Relation>& side, const std::vector<Relation>& other,
                                 const pgt::ReservedWords& reserved) {
  // Non-TOAST relations of other are keyed by schema and name. For TOAST relations only whether a
  // table and an index exist is kept.
  std::set<std::pair<std::string, std::string>> names;
  bool other_has_toast_table = false;
  bool other_has_toast_index = false;
  for (const Relation& r : other) {
    if (!r.is_toast) names.insert({r.relnsname, r.relname});
    else if (r.relkind == 't') other_has_toast_table = true;
    else other_has_toast_index = true;
  }
  std::vector<std::string> out;
  for (const Relation& r : side) {
    // A TOAST table counts as missing only when other has no TOAST table at all, and likewise for
    // the TOAST index.
    const bool missing = r.is_toast ? !(r.relkind == 't' ? other_has_toast_table : other_has_toast_index)
                                    : !names.contains({r.relnsname, r.relname});
    if (missing) out.push_back(kind_name(r) + " " + fmt_rel_name(r.relnsname, r.relname, reserved));
  }
  return out;
}

// What only one side has, for a refusal whose counts differ.
std::string dependencies_on_one_side(const TableWithDependencies& local, const TableWithDependencies& remote,
                                     const pgt::ReservedWords& reserved) {
  // Puts the names after the side's label, for example "label: a, b". An empty list would leave
  // only the label, but the callers below skip empty lists.
  const auto line = [](const std::string& side, const std::vector<std::string>& names) {
    std::string text = side;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? ": " : ", ") + names[i];
    return text;
  };
  // Remote-only names come first. The two lines are joined by a newline only when both exist, and
  // the result is empty when nothing differs by name.
  const std::vector<std::string> remote_only = only_on(remote.dependencies, local.dependencies, reserved);
  const std::vector<std::string> local_only = only_on(local.dependencies, remote.dependencies, reserved);
  std::string detail;
  if (!remote_only.empty()) detail += line("Only the remote server has", remote_only);
  if (!local_only.empty()) detail += (detail.empty() ? "" : "\n") + line("Only the local server has", local_only);
  return detail;
}

}  // namespace

// An empty schema gives the bare quoted name. Otherwise the result is schema.name, with each part
// quoted as reserved requires.
std::string fmt_rel_name(const std::string& schema, const std::string& name, const pgt::ReservedWords& reserved) {
  if (schema.empty()) return pgt::fmt_id(name, reserved);
  return pgt::fmt_id(schema, reserved) + "." + pgt::fmt_id(name, reserved);
}

// Removes every option that begins with pg_attver= from each column's option list, whose entries
// are separated by a comma and a blank, and keeps the rest in order. For example, "a=1,
// pg_attver=3, b=2" becomes "a=1, b=2". Without this step, stamps that differ between servers
// would make the dumped definitions differ.
void strip_column_stamps(pgt::TableInfo& table) {
  static constexpr std::string_view kStamp = "pg_attver=";
  static constexpr std::string_view kSeparator = ", ";
  for (pgt::AttrInfo& column : table.attrs) {
    // Columns without the text are left untouched. This search finds the text anywhere, but below
    // only options that start with it are removed.
    if (column.attoptions.find(kStamp) == std::string::npos) continue;
    std::string kept;
    std::string_view rest = column.attoptions;
    while (!rest.empty()) {
      const auto end = rest.find(kSeparator);
      const std::string_view option = rest.substr(0, end);
      // When no separator is left, the remaining text is the last option, and rest becomes empty
      // to end the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
      if (option.starts_with(kStamp)) continue;
      if (!kept.empty()) kept += kSeparator;
      kept += option;
    }
    column.attoptions = std::move(kept);
  }
}

// Gives the text shown for one column in a mismatch message. A dropped column is described only by
// its stored length, where -1 means variable length.
std::expected<std::string, Error> get_attr_desc(const pgt::AttrInfo& column, const pgt::TableInfo& table,
                                                const std::optional<pgt::CollationMap>& collations,
                                                const pgt::ReservedWords& reserved) {
  if (column.attisdropped) {
    if (column.attlen == -1) return std::string("dropped attribute with variable len");
    return "dropped attribute with len " + std::to_string(column.attlen) + " bytes";
  }
  // A materialized view has no collation map; its column is shown without COLLATE.
  pgt::AttrInfo shown = column;
  // Only the copy is changed, so the caller's column keeps its collation.
  if (!collations) shown.attcollation = 0;
  auto text = pgt::dump_attribute_for_table_schema_only(shown, table, collations ? &*collations : nullptr, reserved);
  // The dump error's text is carried over as a Custom error.
  if (!text) return std::unexpected(custom(std::move(text.error().text)));
  return std::move(*text);
}

// Reads the local table first; if that fails, the remote catalog is not queried. Each check
// returns at its first difference, so later checks run only when every earlier one matched.
std::expected<TableInfos, Error> compare_tables(LocalCatalog& local, RemoteCatalog& remote,
                                                const pgt::ReservedWords& local_reserved,
                                                const pgt::ReservedWords& remote_reserved,
                                                std::uint32_t local_oid, std::uint32_t remote_oid) {
  auto local_info = pgt::fill_table_meta(local, local_oid, kDefinitionOnly);
  if (!local_info) return std::unexpected(std::move(local_info.error()));
  auto remote_info = pgt::fill_table_meta(remote, remote_oid, kDefinitionOnly);
  if (!remote_info) return std::unexpected(std::move(remote_info.error()));
  TableInfos infos{std::move(*local_info), std::move(*remote_info)};

  // Every message here names the table with the local reserved words.
  const std::string table = pgt::fmt_qualified_dumpable(infos.local.object, local_reserved);
  const auto& la = infos.local.attrs;
  const auto& ra = infos.remote.attrs;
  // When the counts differ, no column pair is compared; columns_on_one_side explains which names
  // or dropped columns account for the difference.
  if (la.size() != ra.size())
    return std::unexpected(custom("Remote table " + table + " has " + std::to_string(ra.size()) +
                                  " columns, but local one has " + std::to_string(la.size()) +
                                  ". It is possible that some attributes in one or both of the tables have been "
                                  "deleted earlier.\n\n" + columns_on_one_side(ra, la, local_reserved)));
  // Columns are compared pairwise by position. Collation maps are fetched only when a pair
  // differs, and because the loop returns at that pair, each side's map is fetched at most once.
  for (std::size_t i = 0; i < la.size(); ++i) {
    if (la[i] == ra[i]) continue;
    auto local_collations = pgt::get_collations(local, infos.local, local_reserved);
    if (!local_collations) return std::unexpected(std::move(local_collations.error()));
    auto local_desc = get_attr_desc(la[i], infos.local, *local_collations, local_reserved);
    if (!local_desc) return std::unexpected(std::move(local_desc.error()));
    auto remote_collations = pgt::get_collations(remote, infos.remote, remote_reserved);
    if (!remote_collations) return std::unexpected(std::move(remote_collations.error()));
    auto remote_desc = get_attr_desc(ra[i], infos.remote, *remote_collations, remote_reserved);
    if (!remote_desc) return std::unexpected(std::move(remote_desc.error()));
    std::string text = "Attributes in remote and local tables " + table + " not match at index: " +
                       std::to_string(i + 1) + "\nRemote definition:\n" + *remote_desc + "\n\nbut local:\n" +
                       *local_desc;
    // The column text leaves some of what is compared out.
    if (*remote_desc == *local_desc) text += "\n\n" + column_difference(ra[i], la[i]);
    return std::unexpected(custom(std::move(text)));
  }

  // The stamps are also stripped from the infos that are returned, so callers receive the stripped
  // options.
  strip_column_stamps(infos.local);
  strip_column_stamps(infos.remote);
  auto local_text = pgt::dump_table_info(local, infos.local, local_reserved);
  if (!local_text) return std::unexpected(std::move(local_text.error()));
  auto remote_text = pgt::dump_table_info(remote, infos.remote, remote_reserved);
  if (!remote_text) return std::unexpected(std::move(remote_text.error()));
  if (*local_text != *remote_text)
    return std::unexpected(custom("Remote and local tables " + table + " has different definition.\nRemote definition:\n" +
                                  *remote_text + "\nbut local:\n" + *local_text));
  // The definition text leaves it out, yet it decides how the files are read.
  if (infos.local.amname != infos.remote.amname) {
    // Both names are quoted with the local reserved words. A table with no access method shows
    // "none".
    const auto method = [&](const std::optional<std::string>& name) {
      return name ? pgt::fmt_id(*name, local_reserved) : std::string("none");
    };
    return std::unexpected(custom("Remote and local tables " + table +
                                  " use different table access methods.\nRemote access method: " +
                                  method(infos.remote.amname) + "\nbut local: " + method(infos.local.amname)));
  }
  return infos;
}

// Finds the positions in dependencies of the single TOAST table and the single TOAST index. It is
// an error to have more than one of either, a TOAST relation of another kind, a table without an
// index, or an index without a table. No TOAST relations at all gives an empty optional, which is
// not an error.
std::expected<std::optional<ToastPositions>, Error> obtain_toast(const Relation& table,
                                                                 const std::vector<Relation>& dependencies) {
  std::optional<std::size_t> toast_table;
  std::optional<std::size_t> toast_index;
  const std::string name = plain_name(table);
  for (std::size_t i = 0; i < dependencies.size(); ++i) {
    const Relation& d = dependencies[i];
    if (!d.is_toast) continue;
    if (d.relkind == 't') {
      if (toast_table) return std::unexpected(custom("Unexpected more than one toast table for table: " + name));
      toast_table = i;
    } else if (d.relkind == 'i') {
      if (toast_index) return std::unexpected(custom("Unexpected more than one toast index for table: " + name));
      toast_index = i;
    } else {
      return std::unexpected(
          custom("Unexpected toast relation type '" + kind_char(d.relkind) + "' for table: " + name));
    }
  }
  if (toast_table && !toast_index)
    return std::unexpected(custom("Unexpected presence of toast table and absence of toast index for table: " + name));
  if (toast_index && !toast_table)
    return std::unexpected(custom("Unexpected presence toast index and absence toast table for table: " + name));
  if (!toast_table) return std::optional<ToastPositions>();
  return std::optional<ToastPositions>(ToastPositions{*toast_table, *toast_index});
}

// When both sides have TOAST, the remote TOAST table's and index's files are mapped to the local
// ones, replacing any earlier entry. A table that has TOAST on one side only is refused. The
// remote side is examined first, so its errors are reported before local ones.
std::expected<void, Error> match_toast_dependencies(const std::string& table_name, TableWithDependencies local,
                                                    TableWithDependencies remote, FileMap& file_map) {
  auto remote_toast = obtain_toast(remote.table, remote.dependencies);
  if (!remote_toast) return std::unexpected(std::move(remote_toast.error()));
  auto local_toast = obtain_toast(local.table, local.dependencies);
  if (!local_toast) return std::unexpected(std::move(local_toast.error()));
  if (*remote_toast && *local_toast) {
    const Relation& rt = remote.dependencies[(*remote_toast)->table];
    const Relation& ri = remote.dependencies[(*remote_toast)->index];
    file_map.insert_or_assign(RemoteFileDesc{rt.reltablespace, rt.relfilenode},
                              local_file_desc(local.dependencies[(*local_toast)->table]));
    file_map.insert_or_assign(RemoteFileDesc{ri.reltablespace, ri.relfilenode},
                              local_file_desc(local.dependencies[(*local_toast)->index]));
    return {};
  }
  if (*remote_toast) return std::unexpected(custom("Server has toast but client doesn't for table: " + table_name));
  if (*local_toast) return std::unexpected(custom("Client has toast but server hasn't for table: " + table_name));
  return {};
}

// Reads the local and then the remote sequence info and returns both limits without comparing
// them; the caller checks equal().
std::expected<SequenceLimits, Error> compare_sequence(LocalCatalog& local, RemoteCatalog& remote,
                                                      std::uint32_t local_oid, std::uint32_t remote_oid) {
  auto local_info = pgt::fill_sequence_info(local, local_oid);
  if (!local_info) return std::unexpected(std::move(local_info.error()));
  auto remote_info = pgt::fill_sequence_info(remote, remote_oid);
  if (!remote_info) return std::unexpected(std::move(remote_info.error()));
  return SequenceLimits{sequence_limits(*local_info), sequence_limits(*remote_info)};
}

namespace {

// The constraint's statement for an index that backs one; the index's own otherwise.
template <class Catalog>
std::expected<std::string, Error> index_definition(Catalog& catalog, const pgt::TableInfo& table,
                                                   const pgt::IndexInfo& index, const pgt::ReservedWords& reserved) {
  // Which dump is used depends only on whether index.constraint holds a value.
  if (index.constraint) return pgt::dump_index_constraint(catalog, index, table, reserved);
  return pgt::dump_index_info(catalog, index, table, reserved);
}

}  // namespace

std::expected<IndexDefinitions, Error> compare_indices(LocalCatalog& local, RemoteCatalog& remote,
                                                       const pgt::TableInfo& local_table,
                                                       const pgt::IndexInfo& local_index,
                                                       const pgt::ReservedWords& local_reserved,
                                                       const pgt::TableInfo& remote_table,
                                                       const pgt::IndexInfo& remote_index,
                                                       const pgt::ReservedWords& remote_reserved) {
  // The local side is dumped first, and a failure there stops before the remote dump. Both texts
  // are returned even when they differ, so the caller can print them.
  auto l = index_definition(local, local_table, local_index, local_reserved);
  if (!l) return std::unexpected(std::move(l.error()));
  auto r = index_definition(remote, remote_table, remote_index, remote_reserved);
  if (!r) return std::unexpected(std::move(r.error()));
  // An index that backs a constraint never equals one that does not.
  const bool equal = local_index.constraint.has_value() == remote_index.constraint.has_value() && *l == *r;
  return IndexDefinitions{std::move(*l), std::move(*r), equal};
}

// Checks run in this order: dependency counts, TOAST pairing, then each non-TOAST local dependency
// by name. file_map entries are added as each step passes, so after an error it may already hold
// entries for the pairs checked before the failure.
std::expected<void, Error> match_dependencies(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                              TableWithDependencies local_side,
                                              const pgt::ReservedWords& local_reserved,
                                              TableWithDependencies remote_side,
                                              const pgt::ReservedWords& remote_reserved, FileMap& file_map) {
  const std::string table = fmt_rel_name(local_side.table.relnsname, local_side.table.relname, local_reserved);
  // Besides the title, the error carries a second text that lists the dependencies only one side
  // has.
  if (local_side.dependencies.size() != remote_side.dependencies.size())
    return std::unexpected(Error(errors::Custom{"Different count dependencies for client and server for table: " + table,
                                                dependencies_on_one_side(local_side, remote_side, local_reserved)}));
  if (auto toast = match_toast_dependencies(table, local_side, remote_side, file_map); !toast)
    return std::unexpected(std::move(toast.error()));

  // The pointers refer into remote_side.dependencies, which this call owns, so they stay valid for
  // the loop. When a schema and name repeat, the last relation is kept.
  std::map<std::pair<std::string, std::string>, const Relation*> remote_by_name;
  for (const Relation& r : remote_side.dependencies)
    if (!r.is_toast) remote_by_name[{r.relnsname, r.relname}] = &r;
  // Index details come from the TableInfos that compare_tables filled, keyed by the index's OID.
  std::unordered_map<std::uint32_t, const pgt::IndexInfo*> local_indexes;
  for (const pgt::IndexInfo& index : infos.local.indexes) local_indexes[index.object.oid] = &index;
  std::unordered_map<std::uint32_t, const pgt::IndexInfo*> remote_indexes;
  for (const pgt::IndexInfo& index : infos.remote.indexes) remote_indexes[index.object.oid] = &index;

  for (const Relation& d : local_side.dependencies) {
    if (d.is_toast) continue;
    const std::string dependency = fmt_rel_name(d.relnsname, d.relname, local_reserved);
    const auto found = remote_by_name.find({d.relnsname, d.relname});
    if (found == remote_by_name.end())
      return std::unexpected(custom("Missing dependence " + dependency + " on client for table: " + table));
    const Relation& e = *found->second;
    // Two sequences count as equal when SequenceLimits::equal finds their limits the same.
    if (d.relkind == 'S') {
      auto limits = compare_sequence(local, remote, d.oid, e.oid);
      if (!limits) return std::unexpected(std::move(limits.error()));
      if (!limits->equal())
        return std::unexpected(custom("Incompatible local and remote definition for sequence: " + dependency +
                                      " when verification table: " + table + "\nRemote server: " + limits->remote +
                                      "\nLocal server: " + limits->local));
      elog::report(elog::Level::Debug5, kModule, __LINE__,
                   format_args("Verifying sequence: {} on table: {} is OK", dependency, table));
    } else if (d.relkind == 'i') {
      const auto li = local_indexes.find(d.oid);
      if (li == local_indexes.end())
        return std::unexpected(custom("Internal error. Can't check confront metadata for local index: " + dependency));
      const auto ri = remote_indexes.find(e.oid);
      if (ri == remote_indexes.end())
        return std::unexpected(custom("Internal error. Can't check confront metadata for remote index: " + dependency));
      auto definitions = compare_indices(local, remote, infos.local, *li->second, local_reserved, infos.remote,
                                         *ri->second, remote_reserved);
      if (!definitions) return std::unexpected(std::move(definitions.error()));
      if (!definitions->equal)
        return std::unexpected(Error(errors::Custom{
            "Mismatch local and remote definition for index: " + dependency + " when verification table: " + table,
            "Remote definition:\n" + definitions->remote + "\nbut local:\n" + definitions->local}));
      elog::report(elog::Level::Debug5, kModule, __LINE__,
                   format_args("Verifying index: {} on table: {} is OK", dependency, table));
    } else {
      elog::report(elog::Level::Warning, kModule, __LINE__,
                   format_args("Unexpected dependency type '{}' when verification table: {}",
                               static_cast<char>(e.relkind & 0xFF), table));
    }
    // The remote relation's file is mapped to the local one, replacing any entry already there.
    // TOAST pairs were mapped earlier.
    file_map.insert_or_assign(RemoteFileDesc{e.reltablespace, e.relfilenode}, local_file_desc(d));
  }
  return {};
}

}  // namespace relgraft
