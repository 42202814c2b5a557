/*
 * Checks both texts of each FunctionCallInfoError alternative. The display text is a sentence. The
 * debug text lists the fields, escapes quoted strings, and shows a nested error through that
 * error's own debug form, as with Utf8Error and the varlena errors.
 */
#include "server-bindings/bindings/function_call_info_error.h"

#include <gtest/gtest.h>

namespace {

using orvikx::bindings::function_call_info::FunctionCallInfoError;
namespace errors = orvikx::bindings::function_call_info::errors;
namespace varlena_errors = orvikx::pure::varlenas::errors;

TEST(FunctionCallInfoErrorTest, DisplayAndDebugTexts) {
  struct Case {
    FunctionCallInfoError error;
    std::string display;
    std::string debug;
  };
  // In ArgIsIncorrect the display keeps the quote in x"y as it is, while the debug form escapes it
  // as \". In ConvertError the display uses the message "bad value", and the debug form shows the
  // third field, Bad, unquoted.
  Case cases[] = {
      {errors::NegativeArgSize{-1}, "Negative number of arguments: -1.", "NegativeArgSize { n: -1 }"},
      {errors::ArgumentNumberOverflow{2, 2},
       "The argument position is too large. Argument position: 2. Max position: 2.",
       "ArgumentNumberOverflow { specified: 2, max: 2 }"},
      {errors::UTF8DecodingError{{1, 1}}, "UTF-8 decoding error: invalid utf-8 sequence of 1 bytes from index 1.",
       "UTF8DecodingError { source: Utf8Error { valid_up_to: 1, error_len: Some(1) } }"},
      {errors::ArgIsNull{1}, "Argument 1 value is NULL.", "ArgIsNull { n: 1 }"},
      {errors::ArgIsIncorrect{0, "x\"y", "a, b"}, "Argument 0 value 'x\"y' is incorrect. Should be one of 'a, b'.",
       "ArgIsIncorrect { n: 0, value: \"x\\\"y\", correct: \"a, b\" }"},
      {errors::FCallInfoIsNull{}, "Raw `FunctionCallInfo` pointer is NULL.", "FCallInfoIsNull"},
      {errors::FCallMetaIsNull{}, "FunctionCallInfo meta is NULL.", "FCallMetaIsNull"},
      {errors::VarlenaError{varlena_errors::InvalidVarlenaType{}}, "Varlena error: Invalid varlena type.",
       "VarlenaError { source: InvalidVarlenaType }"},
      {errors::QueryIdError{"no id"}, "[QueryIdError] no id", "QueryIdError { msg: \"no id\" }"},
      {errors::ConvertError{3, "bad value", "Bad"}, "Could not convert argument 3: bad value",
       "ConvertError { index: 3, source: Bad }"},
  };
  // Both forms are compared for every case, so a change to one alternative's wording fails only
  // its own row.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
