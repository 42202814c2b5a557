/*
 * Builds an Error from an SPI result code. It takes the server's name for the code, converts it
 * lossily to UTF-8, passes it with the context to describe, and captures the stack at this call.
 */
#include "server-bindings/bindings/spi.h"
#include "server-bindings/pure/utf8.h"
#include "spi/error.h"

namespace orvik_spi::error {

Error error_from_result_code(int code, std::string_view context) {
  const char* name = orvikx::bindings::spi::result_code_string(code);
  // A null name becomes an empty text, so the description ends with "error, ".
  std::string text = orvikx::pure::utf8::to_string_lossy(name ? std::string_view(name) : std::string_view());
  return Error(code, describe(context, text), orvik_panic_handler::stack_trace::capture());
}

}  // namespace orvik_spi::error
