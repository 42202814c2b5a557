/*
 * Writes a sequence's limits in CREATE SEQUENCE clause order, e.g. type bigint, increment -1, min
 * 1, max 10 with cycling gives "AS bigint INCREMENT BY -1 MINVALUE 1 MAXVALUE 10 CYCLE".
 */
#include "relgraft/lib/import/verify/sequence_limits.h"

namespace relgraft {

std::string sequence_limits(const pgt_describer::SequenceInfo& sequence) {
  return "AS " + sequence.seqtype + " INCREMENT BY " + std::to_string(sequence.increment) + " MINVALUE " +
         std::to_string(sequence.min) + " MAXVALUE " + std::to_string(sequence.max) +
         (sequence.cycle ? " CYCLE" : " NO CYCLE");
}

}  // namespace relgraft
