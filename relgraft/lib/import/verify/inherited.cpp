/*
 * Builds the refusals for a table whose partition ancestors or inherited CHECK constraints differ
 * between the two servers. Each comparison turns both sides into text lines and compares them. On
 * a mismatch, refuse joins the shared reason with the remote lines and then the local ones.
 */
#include "relgraft/lib/import/verify/inherited.h"

#include <algorithm>
#include <vector>

#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

std::string listing(std::span<const std::string> lines) {
  // An empty side prints as "none", so the message never shows a blank section.
  if (lines.empty()) return "none";
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

std::expected<void, Error> refuse(const std::string& table_name, std::string_view why,
                                  std::span<const std::string> remote, std::span<const std::string> local) {
  return std::unexpected(Error(errors::Custom{"Table " + table_name + " cannot be imported: " + std::string(why) +
                                              "\nRemote server:\n" + listing(remote) + "\nLocal server:\n" +
                                              listing(local)}));
}

std::vector<std::string> ancestor_lines(std::span<const PartitionAncestor> ancestors) {
  std::vector<std::string> lines;
  for (const PartitionAncestor& a : ancestors) {
    std::string line = a.name + " PARTITION BY " + a.partkeydef;
    // Only an ancestor that is itself a partition gets a bound clause after its key.
    if (a.partbound) line += ", itself a partition " + *a.partbound;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> inherited_check_lines(const pgt::TableInfo& table, const pgt::ReservedWords& reserved) {
  std::vector<std::string> lines;
  // A partition gives no lines on either side, so two partitions always pass here and are compared
  // through their definitions and ancestors instead.
  if (table.ispartition) return lines;
  // Only CHECK constraints ('c') that are not defined locally count. A missing definition prints
  // as empty text after the quoted name.
  for (const pgt::ConstraintInfo& c : table.constraints)
    if (c.contype == 'c' && !c.conislocal)
      lines.push_back("CONSTRAINT " + pgt::fmt_id(c.object.name, reserved) + " " + c.condef.value_or(""));
  return lines;
}

}  // namespace

std::expected<void, Error> compare_partition_ancestors(const std::string& table_name,
                                                       std::span<const PartitionAncestor> local,
                                                       std::span<const PartitionAncestor> remote) {
  // Equality ignores names (see operator==), and two sides with different numbers of levels
  // differ.
  if (std::ranges::equal(local, remote)) return {};
  return refuse(table_name,
                "the tables it is a partition of are partitioned differently, and its rows must fall within the "
                "partition key and bound of every level.",
                ancestor_lines(remote), ancestor_lines(local));
}

std::expected<void, Error> compare_inherited_checks(const std::string& table_name, const pgt::TableInfo& local,
                                                    const pgt::TableInfo& remote, const pgt::ReservedWords& reserved) {
  const std::vector<std::string> l = inherited_check_lines(local, reserved);
  const std::vector<std::string> r = inherited_check_lines(remote, reserved);
  // This is vector equality, so the same constraints in another order also count as different.
  if (l == r) return {};
  return refuse(table_name,
                "the CHECK constraints it inherits from its parents differ, and the local server would take its "
                "rows to satisfy its own.",
                r, l);
}

}  // namespace relgraft
