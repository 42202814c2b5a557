#include "relgraft/lib/import/foreign_keys.h"

namespace relgraft {

std::expected<void, Error> check_foreign_keys(LocalCatalog&, vantar::Client&, const RelationList&,
                                              const std::vector<Relation>&, const pgt_describer::ReservedWords&) {
  return {};
}

}  // namespace relgraft
