#pragma once

// What sets two columns apart when their printed definitions read the same:
// the column text leaves out storage, identity, length and alignment, an
// inherited NOT NULL, and which collation object a name stands for; and
// which columns tell two tables of different widths apart.

#include <string>
#include <vector>

#include "relgraft/pgt_describer/model.h"

namespace relgraft {

// One sentence naming each compared property that differs, with the remote
// and the local value; for two dropped columns, those of their layout.
std::string column_difference(const pgt_describer::AttrInfo& remote, const pgt_describer::AttrInfo& local);

// For two tables with different numbers of columns: the names of the columns
// that only one side has (quoted as `reserved` needs), and the numbers of
// dropped columns where those differ.
std::string columns_on_one_side(const std::vector<pgt_describer::AttrInfo>& remote,
                                const std::vector<pgt_describer::AttrInfo>& local,
                                const pgt_describer::ReservedWords& reserved);

}  // namespace relgraft
