#pragma once

// What of an owned sequence's definition the received sequence file must
// agree with: its values, and the next one it hands out, stay within the
// limits of the sequence that then holds the file.

#include <string>

#include "relgraft/pgt_describer/model.h"

namespace relgraft {

// The data type, increment, bounds and cycling of a sequence, as in its
// CREATE SEQUENCE statement ("AS integer INCREMENT BY 1 MINVALUE 1 MAXVALUE
// 2147483647 NO CYCLE"). Its start and cache take no part: the file keeps the
// current value, and the cache belongs to each session.
std::string sequence_limits(const pgt_describer::SequenceInfo& sequence);

}  // namespace relgraft
