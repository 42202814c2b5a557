/*
 * Decision rules used by the row mapping: the dump components an object gets, whether a column's
 * default is written separately, and a sequence's default bounds. None of them keeps state, and
 * each result depends only on its arguments.
 */
#include "relgraft/pgt_describer/rules.h"

#include <limits>
#include <string>

namespace relgraft::pgt_describer {

std::optional<uint32_t> components_by_relation(char relkind, bool has_acl_difference,
                                               uint32_t mask) {
  if (relkind == 'c') return 0;
  if (has_acl_difference) return mask;
  return std::nullopt;
}

uint32_t components_by_column_acl(uint32_t mask, bool changed_acl) {
  // With changed_acl false, only the kComponentAcl bit is cleared from the mask.
  return changed_acl ? mask : (mask & ~kComponentAcl);
}

bool default_is_separate(const AttrInfo& column, char relkind, bool relation_is_partition) {
  if (relkind == 'v') return true;
  if (!is_printed(column, relation_is_partition)) return false;
  return column.attgenerated != 's';
}

std::expected<SequenceBounds, BuildError> sequence_default_bounds(std::string_view seqtype,
                                                                  int64_t increment) {
  int64_t type_min = 0;
  int64_t type_max = 0;
  if (seqtype == "smallint") {
    type_min = std::numeric_limits<int16_t>::min();
    type_max = std::numeric_limits<int16_t>::max();
  } else if (seqtype == "integer") {
    type_min = std::numeric_limits<int32_t>::min();
    type_max = std::numeric_limits<int32_t>::max();
  } else if (seqtype == "bigint") {
    type_min = std::numeric_limits<int64_t>::min();
    type_max = std::numeric_limits<int64_t>::max();
  } else {
    return std::unexpected(BuildError{"unrecognized sequence type: " + std::string(seqtype)});
  }
  // A zero increment counts as ascending. For example, "integer" with increment 5 gives {1,
  // 2147483647}, and with increment -1 gives {-2147483648, -1}.
  if (increment >= 0) return SequenceBounds{1, type_max};
  return SequenceBounds{type_min, -1};
}

}  // namespace relgraft::pgt_describer
