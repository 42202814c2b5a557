/*
 * Checks classify against every code in its switch plus a set of neighbouring unlisted codes. It
 * also covers the unexpected-code suffix of error_context, the two text forms of an SPI error, and
 * how ArgSlice::unravel lays out parameter types, values and null flags.
 */
#include "spi/spi/result_code.h"

#include <gtest/gtest.h>

#include "spi/error.h"
#include "spi/spi/arguments.h"

namespace {

using orvik_spi::spi::result_code::classify;
using orvik_spi::spi::result_code::error_context;
using orvik_spi::spi::result_code::Mapping;

TEST(ResultCodeTest, MapsEveryCodeOfTheServer) {
  struct Case {
    int code;
    Mapping mapping;
  };
  // Each code that classify lists appears once, alongside unlisted codes such as 0, 1 to 3, 10, 15
  // and 18, and negatives -1, -5, -7, -9 and -13, which must all be Unexpected.
  Case cases[] = {
      {4, Mapping::Dataless},    {6, Mapping::Dataless},    {7, Mapping::Dataless},   {8, Mapping::Dataless},
      {9, Mapping::Dataless},    {14, Mapping::Dataless},   {5, Mapping::Dataset},    {11, Mapping::Dataset},
      {12, Mapping::Dataset},    {13, Mapping::Dataset},    {-8, Mapping::Error},     {-6, Mapping::Error},
      {-4, Mapping::Error},      {-3, Mapping::Error},      {-2, Mapping::Error},     {1, Mapping::Unexpected},
      {2, Mapping::Unexpected},  {3, Mapping::Unexpected},  {10, Mapping::Unexpected}, {15, Mapping::Unexpected},
      {18, Mapping::Unexpected}, {-1, Mapping::Unexpected}, {-5, Mapping::Unexpected}, {-7, Mapping::Unexpected},
      {-9, Mapping::Unexpected}, {-13, Mapping::Unexpected}, {0, Mapping::Unexpected},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.code), c.mapping) << "code " << c.code;
}

TEST(ResultCodeTest, UnexpectedCodesAreNamedInTheContext) {
  EXPECT_EQ(error_context("Conn::execute (SPI_execute)", 18),
            "Conn::execute (SPI_execute) (with unexpected error code 18)");
  // -6 classifies as Error, so the context is returned without the numeric suffix.
  EXPECT_EQ(error_context("Conn::execute (SPI_execute)", -6), "Conn::execute (SPI_execute)");
}

TEST(SpiErrorTest, DisplayAndDebug) {
  // The description joins the context and the code name with " error, ", and the backtrace here is
  // empty.
  orvik_spi::error::Error e(-6, orvik_spi::error::describe("Conn::execute (SPI_execute)", "SPI_ERROR_ARGUMENT"), {});
  EXPECT_EQ(e.to_string(), "code: -6, description: Conn::execute (SPI_execute) error, SPI_ERROR_ARGUMENT");
  EXPECT_EQ(e.debug(),
            "ResultCodeError { code: -6, description: \"Conn::execute (SPI_execute) error, SPI_ERROR_ARGUMENT\", "
            "backtrace: [] }");
}

TEST(ArgSliceTest, NullFlagsOnlyWhenAParameterIsNull) {
  using orvik_spi::spi::arguments::Arg;
  using orvik_spi::spi::arguments::ArgSlice;
  // The first argument has type 26 and value 7; the null argument has type 25 and must unravel to
  // value 0.
  Arg with_null[] = {Arg::make(26, 7), Arg::null(25)};
  ArgSlice a(with_null);
  auto u = a.unravel();
  ASSERT_EQ(u.count, 2);
  EXPECT_EQ(u.types[0], 26u);
  EXPECT_EQ(u.types[1], 25u);
  EXPECT_EQ(u.values[0], 7u);
  EXPECT_EQ(u.values[1], 0u);
  ASSERT_NE(u.nulls, nullptr);
  // Each parameter gets one flag character: a blank for present and 'n' for null.
  EXPECT_EQ(std::string(u.nulls, 2), " n");

  Arg present[] = {Arg::make(26, 7), Arg::make(23, 9)};
  ArgSlice b(present);
  // When no parameter is null, the null-flag pointer is null rather than all blanks.
  EXPECT_EQ(b.unravel().nulls, nullptr);
}

}  // namespace
