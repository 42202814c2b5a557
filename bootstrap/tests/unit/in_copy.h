#pragma once

// The installation lookup searches the directory of the running executable, so
// cases that need a chosen `orvik` there run in a copy of this test binary placed
// alone in a fresh directory. IN_COPY_TEST(Suite, Name) { body } defines the test
// Suite.Name, which makes such a copy and runs the body in it as the test
// InCopy_Suite.Name; that test exists only inside a copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvik_bootstrap::install_testing {

bool register_in_copy(const char* suite, const char* name, void (*body)(), const char* file, int line);
void run_in_copy(const char* suite, const char* name);

// Inside a copy: the directory that holds it (the program directory) and a
// scratch directory beside it; both go away with the copy.
std::filesystem::path copy_dir();
std::filesystem::path scratch_dir();

// Puts the recording fake server into the program directory as `orvik`.
void place_fake_server();

}  // namespace orvik_bootstrap::install_testing

#define IN_COPY_TEST(suite, name)                                                                        \
  static void suite##_##name##_in_copy();                                                                \
  [[maybe_unused]] static const bool suite##_##name##_registered =                                       \
      ::orvik_bootstrap::install_testing::register_in_copy(#suite, #name, &suite##_##name##_in_copy,     \
                                                           __FILE__, __LINE__);                          \
  TEST(suite, name) { ::orvik_bootstrap::install_testing::run_in_copy(#suite, #name); }                  \
  static void suite##_##name##_in_copy()
