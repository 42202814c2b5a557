/*
 * Tests compare_index_validity, which refuses a table when any of its indexes is not valid on the
 * local or the remote server. The refusal names one index, the first by name, and gives its state
 * on each side (valid, not valid or absent), remote first. Names are quoted where a reserved word
 * or other characters need it.
 */
#include "relgraft/lib/import/verify/index_validity.h"

#include <gtest/gtest.h>

#include <vector>

namespace relgraft {
namespace {

const pgt_describer::ReservedWords kReserved{"select"};

// "ok" on success, otherwise the error text, so expected outcomes compare as plain strings.
std::string outcome(const std::vector<IndexValidity>& local, const std::vector<IndexValidity>& remote) {
  auto r = compare_index_validity("public.t", local, remote, kReserved);
  return r ? "ok" : r.error().to_string();
}

// The expected refusal for one index, with its remote state before its local one.
std::string refusal(const std::string& index, const std::string& remote, const std::string& local) {
  return "Table public.t cannot be imported: its index " + index +
         " is not valid, as a failed CREATE INDEX CONCURRENTLY leaves an index, and may lack entries for rows of the "
         "table. Rebuild it with REINDEX, or drop it, on that server first.\nRemote server: " +
         remote + "\nLocal server: " + local;
}

TEST(IndexValidity, AnIndexNotValidOnEitherSideIsRefused) {
  const IndexValidity a{"public", "a", true};
  const IndexValidity a_bad{"public", "a", false};
  const IndexValidity b_bad{"public", "b", false};
  const IndexValidity odd_bad{"S p", "select", false};
  struct Case {
    const char* what;
    std::vector<IndexValidity> local, remote;
    std::string outcome;
  };
  // In "the first by name", b is not valid locally and a is not valid remotely. a is reported,
  // being first by name, and it is absent locally.
  const Case cases[] = {
      {"all valid", {a}, {a}, "ok"},
      {"no indexes", {}, {}, "ok"},
      {"local only", {a_bad}, {a}, refusal("public.a", "valid", "not valid")},
      {"remote only", {a}, {a_bad}, refusal("public.a", "not valid", "valid")},
      {"absent on the other side", {}, {b_bad}, refusal("public.b", "not valid", "absent")},
      {"the first by name", {b_bad}, {a_bad}, refusal("public.a", "not valid", "absent")},
      {"quoted", {odd_bad}, {}, refusal("\"S p\".\"select\"", "absent", "not valid")},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.local, c.remote), c.outcome) << c.what;
}

}  // namespace
}  // namespace relgraft
