#pragma once

// What a table's rows must satisfy without its own definition saying so: the
// partition keys and bounds of the tables it is a partition of, and the CHECK
// constraints it inherits (which its CREATE statement does not write). The
// received rows satisfy those of the remote side only.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// One table above a partition, nearest first.
struct PartitionAncestor {
  // Schema-qualified and quoted, for the message only.
  std::string name;
  std::string partkeydef;
  // Its own bound when it is a partition too.
  std::optional<std::string> partbound;

  // The name does not count: rows depend on keys and bounds alone.
  friend bool operator==(const PartitionAncestor& a, const PartitionAncestor& b) {
    return a.partkeydef == b.partkeydef && a.partbound == b.partbound;
  }
};

// One row of the partition-ancestors statement.
template <pgt_describer::RowSource R>
pgt_describer::Result<PartitionAncestor, typename R::Error> read_partition_ancestor(const R& row) {
  PartitionAncestor a;
  PGT_TRY(a.name, row.text("name"));
  PGT_TRY(a.partkeydef, pgt_describer::null_as(row.opt_text("partkeydef"), ""));
  PGT_TRY(a.partbound, row.opt_text("partbound"));
  return a;
}

// Fails, naming the table (`table_name`) and showing both sides, unless both
// sides' ancestors have the same partition keys and bounds, level by level.
std::expected<void, Error> compare_partition_ancestors(const std::string& table_name,
                                                       std::span<const PartitionAncestor> local,
                                                       std::span<const PartitionAncestor> remote);

// Fails, naming the table and showing both sides, unless the two definitions
// hold the same CHECK constraints that the table only inherits. Those of a
// partition are written in its definition and compared with it. `reserved`
// quotes the constraints' names.
std::expected<void, Error> compare_inherited_checks(const std::string& table_name,
                                                    const pgt_describer::TableInfo& local,
                                                    const pgt_describer::TableInfo& remote,
                                                    const pgt_describer::ReservedWords& reserved);

}  // namespace relgraft
