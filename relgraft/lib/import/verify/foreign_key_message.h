#pragma once

// The text that refuses an import because of interfering foreign keys, with
// the script that lets the user import anyway and restore the keys after.

#include <expected>
#include <span>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"

namespace relgraft {

// A foreign key that the import would leave unenforced, and its table.
struct InterferingKey {
  const pgt_describer::ConstraintInfo& key;
  const pgt_describer::TableInfo& owner;
};

// The refusal's text for the keys in their order: drop them, run the import
// again, recreate them NOT VALID, validate them. A key without its definition
// text is MissingValue "condef".
std::expected<std::string, Error> foreign_key_problem_text(std::span<const InterferingKey> keys,
                                                           const pgt_describer::ReservedWords& reserved);

}  // namespace relgraft
