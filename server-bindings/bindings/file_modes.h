#pragma once

#include <cstdint>

// The modes the server gives the files and directories it creates in its data
// directory: 0600 and 0700, or 0640 and 0750 when the cluster allows group
// access.
namespace orvikx::bindings::file_modes {

struct CreateModes {
  std::uint32_t file = 0600;
  std::uint32_t dir = 0700;
};

CreateModes create_modes() noexcept;

}  // namespace orvikx::bindings::file_modes
