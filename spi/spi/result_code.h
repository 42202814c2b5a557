#pragma once

#include <string>
#include <string_view>

namespace orvik_spi::spi::result_code {

// What a statement's result code makes of its result.
enum class Mapping {
  Dataless,    // utility, SELECT INTO, INSERT, DELETE, UPDATE, rewritten
  Dataset,     // SELECT and the RETURNING forms
  Error,       // the error codes a statement can give
  Unexpected,  // any other code
};

Mapping classify(int code) noexcept;

// The context an error of this code is described with.
std::string error_context(std::string_view context, int code);

}  // namespace orvik_spi::spi::result_code
