#pragma once

namespace orvikx::pure {

// Builds one visitor from several lambdas, for std::visit over error variants.
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace orvikx::pure
