#pragma once

// Rules that derive model fields from what the catalogs give.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "relgraft/pgt_describer/build_error.h"
#include "relgraft/pgt_describer/model.h"

namespace relgraft::pgt_describer {

// The components mask of a relation, decided without the column privileges
// when possible: a composite type gets nothing, a relation whose own privileges
// differ from the initial ones gets the whole mask. Absent means the answer
// depends on the column privileges (components_by_column_acl).
std::optional<uint32_t> components_by_relation(char relkind, bool has_acl_difference,
                                               uint32_t mask);

// The mask when only the column privileges can tell: without a difference
// there, access privileges are left out.
uint32_t components_by_column_acl(uint32_t mask, bool changed_acl);

// A column that the CREATE statement of its relation writes.
inline bool is_printed(const AttrInfo& column, bool relation_is_partition) {
  return !column.attisdropped && (column.attislocal || relation_is_partition);
}

// Whether a column's own default goes into a statement of its own after the
// CREATE statement. A stored generated column keeps its expression in its
// column definition: as a plain default it would lose what it is.
bool default_is_separate(const AttrInfo& column, char relkind, bool relation_is_partition);

struct SequenceBounds {
  int64_t default_min = 0;
  int64_t default_max = 0;
};

// The bounds a sequence gets when none are given, by type and direction.
std::expected<SequenceBounds, BuildError> sequence_default_bounds(std::string_view seqtype,
                                                                  int64_t increment);

}  // namespace relgraft::pgt_describer
