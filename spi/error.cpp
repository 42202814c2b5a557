/*
 * Formats SPI errors. to_string gives the code and the description. debug gives a field list with
 * the description quoted and the backtrace's own debug text. describe builds the "{context} error,
 * {code name}" description.
 */
#include "spi/error.h"

#include "server-bindings/pure/debug.h"

namespace orvik_spi::error {

std::string Error::to_string() const { return "code: " + std::to_string(code_) + ", description: " + description_; }

std::string Error::debug() const {
  return "ResultCodeError { code: " + std::to_string(code_) +
         ", description: " + orvikx::pure::debug::quoted(description_) + ", backtrace: " + backtrace_.debug() + " }";
}

std::string describe(std::string_view context, std::string_view code_name) {
  return std::string(context) + " error, " + std::string(code_name);
}

}  // namespace orvik_spi::error
