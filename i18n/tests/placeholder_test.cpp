/*
 * An empty test that passes whenever the test binary builds.
 */
#include <gtest/gtest.h>
TEST(I18n, Builds) {}
