/*
 * Checks that the staged program, run with no arguments, exits with status 0.
 */
#include <gtest/gtest.h>

#include "tests/support/process.h"

TEST(StagedProgram, Runs) {
  auto r = testsupport::run({.argv = {ORVIK_STAGE_DIR "/bin/orvik_bootstrap"}});
  EXPECT_EQ(r.exit_code, 0);
}
