#pragma once

// What the server reads from the library itself: the module magic block and
// the info record of version-1 SQL functions.
namespace orvikx::bindings::fmgr {

const void* module_magic() noexcept;
const void* function_info_v1() noexcept;

}  // namespace orvikx::bindings::fmgr
