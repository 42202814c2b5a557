/*
 * Checks that AtBackendExit::run_all runs each live registration once, newest first, and skips any
 * whose owner was destroyed. Each Owner registers itself on construction and logs its id when run.
 */
#include "relgraft/lib/import/at_backend_exit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace relgraft {
namespace {

// The action gets back the `this` passed beside it and casts it to Owner. Owners live on the heap
// so that registered pointer stays valid until reset.
struct Owner {
  std::vector<int>& ran;
  int id;
  AtBackendExit at_exit{[](void* self) noexcept {
                          auto* owner = static_cast<Owner*>(self);
                          owner->ran.push_back(owner->id);
                        },
                        this};
};

TEST(AtBackendExit, ActionsRunNewestFirstOnceEachAndOnlyWhileRegistered) {
  std::vector<int> ran;
  auto first = std::make_unique<Owner>(ran, 1);
  auto second = std::make_unique<Owner>(ran, 2);
  auto third = std::make_unique<Owner>(ran, 3);
  auto fourth = std::make_unique<Owner>(ran, 4);
  // Destroying owners 2 and 4 drops their actions, so only 3 and 1 run, newest first.
  second.reset();
  fourth.reset();
  AtBackendExit::run_all();
  EXPECT_EQ(ran, (std::vector<int>{3, 1}));
  // A second run_all repeats nothing: actions that already ran are not run again.
  AtBackendExit::run_all();
  EXPECT_EQ(ran, (std::vector<int>{3, 1}));

  // Owners that ran may go in any order; the list stays whole for new ones.
  auto fifth = std::make_unique<Owner>(ran, 5);
  // Owner 1 has already run, and its destruction in between must leave owners 5 and 6 on the list.
  first.reset();
  auto sixth = std::make_unique<Owner>(ran, 6);
  third.reset();
  AtBackendExit::run_all();
  EXPECT_EQ(ran, (std::vector<int>{3, 1, 6, 5}));
}

}  // namespace
}  // namespace relgraft
