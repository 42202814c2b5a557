/*
 * Defines column equality for comparing two relation definitions. Two dropped columns match on
 * storage layout alone; otherwise both must be live and agree on name, type, identity, storage,
 * nullability, alignment, collation and default.
 */
#include "relgraft/pgt_describer/model.h"

namespace relgraft::pgt_describer {

bool operator==(const AttrInfo& a, const AttrInfo& b) {
  if (a.attisdropped && b.attisdropped)
    return a.attlen == b.attlen && a.attbyval == b.attbyval && a.attalign == b.attalign;
  return a.attlen == b.attlen && !a.attisdropped && !b.attisdropped && a.attname == b.attname &&
         a.atttypname == b.atttypname && a.attidentity == b.attidentity &&
         a.attstorage == b.attstorage && a.attnotnull == b.attnotnull &&
         a.attalign == b.attalign && a.attcollation == b.attcollation && a.adsrc == b.adsrc;
}

}  // namespace relgraft::pgt_describer
