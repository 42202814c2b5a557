#pragma once

#include <string>
#include <string_view>

#include "panic-handler/stack_trace.h"

namespace orvik_spi::error {

// An SPI result code that is not a success, or a null answer of SPI.
class Error {
 public:
  Error(int code, std::string description, orvik_panic_handler::stack_trace::StackTrace backtrace)
      : code_(code), description_(std::move(description)), backtrace_(std::move(backtrace)) {}

  int code() const { return code_; }
  const std::string& description() const { return description_; }
  const orvik_panic_handler::stack_trace::StackTrace& backtrace() const { return backtrace_; }

  // "code: -6, description: Conn::execute (SPI_execute) error, SPI_ERROR_ARGUMENT"
  std::string to_string() const;
  // ResultCodeError { code: .., description: "..", backtrace: [..] }
  std::string debug() const;

 private:
  int code_;
  std::string description_;
  orvik_panic_handler::stack_trace::StackTrace backtrace_;
};

// "{context} error, {the server's name of the code}", with the current stack.
// May throw guard::ServerError.
Error error_from_result_code(int code, std::string_view context);

// The description alone, for a given name of the code.
std::string describe(std::string_view context, std::string_view code_name);

}  // namespace orvik_spi::error
