/*
 * Keeps the module magic block and the version-1 info record in static storage and hands out their
 * addresses, which stay valid while the library is loaded.
 */
#include "server-bindings/bindings/fmgr.h"

#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::fmgr {

namespace {
const Pg_magic_struct kMagic = PG_MODULE_MAGIC_DATA;
const Pg_finfo_record kInfoV1 = {1};
static_assert(sizeof(Pg_magic_struct) == 56);
}  // namespace

const void* module_magic() noexcept { return &kMagic; }
const void* function_info_v1() noexcept { return &kInfoV1; }

}  // namespace orvikx::bindings::fmgr
