/*
 * Forwards an import's relation file lists, its start and stop WAL positions with their timelines,
 * the control file and the label to the server's PartialLogUpdate, unchanged from Params. The call
 * runs under guard::call, so an error the server raises leaves here as guard::ServerError.
 */
#include "server-bindings/bindings/partial_log_update.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

// An addition of the orvik server; its result is not used.
extern "C" {
extern PGDLLIMPORT void PartialLogUpdate(const void* remote_nodes, const void* local_nodes, uint32 count,
                                         uint64 start_lsn, uint32 start_timeline, uint64 stop_lsn,
                                         uint32 stop_timeline, const void* control_file, const char* label);
}

namespace orvikx::bindings::partial_log_update {

void partial_log_update(const Params& p) {
  // The lambda holds only the plain server call, as guard::call requires, so nothing with a
  // destructor is skipped if the server jumps out.
  guard::call([&]() noexcept {
    PartialLogUpdate(p.remote, p.local, p.count, p.start_lsn, p.start_timeline, p.stop_lsn, p.stop_timeline,
                     p.control_file, p.label);
  });
}

}  // namespace orvikx::bindings::partial_log_update
