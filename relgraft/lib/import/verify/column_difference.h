#pragma once

// What sets two columns apart when their printed definitions read the same:
// the column text leaves out storage, identity, length and alignment, an
// inherited NOT NULL, and which collation object a name stands for.

#include <string>

#include "relgraft/pgt_describer/model.h"

namespace relgraft {

// One sentence naming each compared property that differs, with the remote
// and the local value; for two dropped columns, why they never match.
std::string column_difference(const pgt_describer::AttrInfo& remote, const pgt_describer::AttrInfo& local);

}  // namespace relgraft
