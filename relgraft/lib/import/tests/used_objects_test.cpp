/*
 * Checks compare_used_objects, which refuses a table when the objects used by its columns, indexes
 * or constraints are defined differently on the two servers. Each case gives the local and remote
 * lists of UsedObject, each naming a user, an object and its definition text. outcome turns the
 * result into "ok" or into the refusal's text.
 */
#include "relgraft/lib/import/verify/used_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "relgraft/pgt_describer/tests/model_builders.h"

namespace relgraft {
namespace {

namespace pgt = pgt_describer;

// With select reserved, the table named select appears quoted as public."select" in every refusal.
const pgt::ReservedWords kReserved{"select"};

const std::string kLower = "public.norm(text) returns text, language sql, immutable, strict, source 'SELECT lower($1)'";
const std::string kUpper = "public.norm(text) returns text, language sql, immutable, strict, source 'SELECT upper($1)'";
const std::string kNormInt = "public.norm(integer) returns integer, language sql, immutable, strict, source 'SELECT 1'";
const std::string kSv = "provider libc, collate 'sv_SE.utf8', ctype 'sv_SE.utf8', ICU locale NULL, deterministic, version NULL";

// Every function entry names the same object, so only the user and the definition vary between
// cases.
UsedObject norm(std::string used_by, std::string definition) {
  return UsedObject{std::move(used_by), "function public.norm", std::move(definition)};
}

std::string outcome(const std::vector<UsedObject>& local, const std::vector<UsedObject>& remote) {
  auto r = compare_used_objects(pgt::testing::relation("select"), kReserved, local, remote);
  return r ? "ok" : r.error().to_string();
}

TEST(UsedObjects, BothSidesMustGiveTheSameDefinitionsForTheSameUsers) {
  const std::string refusal = "Table public.\"select\" cannot be imported: index public.t_norm uses function public.norm, "
                              "whose definition differs on the two servers.\n";
  const UsedObject column{"column a", "collation public.sv", kSv};
  struct Case {
    const char* what;
    std::vector<UsedObject> local, remote;
    std::string outcome;
  };
  // Order within each list does not matter. A mismatch lists the remote definitions first and then
  // the local ones, one per line, and shows none for a side that has no definition for that user.
  // Overloads share one object name, so an overload present on one side only refuses the whole
  // name. In the last case constraint c is named although it comes second in both lists.
  const Case cases[] = {
      {"no objects of the databases' own", {}, {}, "ok"},
      {"the same definitions in another order", {norm("index public.t_norm", kLower), column},
       {column, norm("index public.t_norm", kLower)}, "ok"},
      {"overloads of one name in another order",
       {norm("index public.t_norm", kLower), norm("index public.t_norm", kNormInt)},
       {norm("index public.t_norm", kNormInt), norm("index public.t_norm", kLower)}, "ok"},
      {"another body", {column, norm("index public.t_norm", kUpper)}, {column, norm("index public.t_norm", kLower)},
       refusal + "Remote server:\n" + kLower + "\nLocal server:\n" + kUpper},
      {"an overload on one side only", {norm("index public.t_norm", kLower)},
       {norm("index public.t_norm", kNormInt), norm("index public.t_norm", kLower)},
       refusal + "Remote server:\n" + kNormInt + "\n" + kLower + "\nLocal server:\n" + kLower},
      {"used on one side only", {}, {norm("index public.t_norm", kLower)},
       refusal + "Remote server:\n" + kLower + "\nLocal server:\nnone"},
      // The same object counts for each user apart; the first user in order is named.
      {"the first differing user is named",
       {norm("index public.t_norm", kUpper), norm("constraint c", kUpper)},
       {norm("index public.t_norm", kLower), norm("constraint c", kLower)},
       "Table public.\"select\" cannot be imported: constraint c uses function public.norm, whose definition differs "
       "on the two servers.\nRemote server:\n" + kLower + "\nLocal server:\n" + kUpper},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.local, c.remote), c.outcome) << c.what;
}

}  // namespace
}  // namespace relgraft
