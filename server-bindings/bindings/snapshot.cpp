#include "server-bindings/bindings/snapshot.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "utils/inval.h"
#include "utils/snapmgr.h"
}

namespace orvikx::bindings::snapshot {

LatestSnapshot::LatestSnapshot() : open_(false) {
  // The server copies the snapshot it is given onto its stack.
  guard::call([]() noexcept { PushActiveSnapshot(GetLatestSnapshot()); });
  open_ = true;
}

LatestSnapshot::~LatestSnapshot() {
  if (!open_) return;
  guard::call_quietly([]() noexcept { PopActiveSnapshot(); });
}

void LatestSnapshot::renew() {
  guard::call([]() noexcept {
    // What reads the catalogs through the caches sees the latest state too.
    AcceptInvalidationMessages();
    Snapshot latest = GetLatestSnapshot();
    PopActiveSnapshot();
    PushActiveSnapshot(latest);
  });
}

void LatestSnapshot::close() {
  if (!open_) return;
  open_ = false;
  guard::call([]() noexcept { PopActiveSnapshot(); });
}

}  // namespace orvikx::bindings::snapshot
