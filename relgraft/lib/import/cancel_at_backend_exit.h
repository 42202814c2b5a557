#pragma once

// A connection to the source whose running statement a FATAL exit of the
// backend still cancels: the exit closes the socket, but a statement waiting
// there (for a lock, say) would not notice until it next reads.

#include <memory>

#include "pg-client-additions/vantar/connection.h"
#include "relgraft/lib/import/at_backend_exit.h"

namespace relgraft {

class CancelAtBackendExit {
 public:
  // Keeps the connection alive while registered.
  explicit CancelAtBackendExit(std::shared_ptr<vantar::connection::Connection> connection) noexcept
      : connection_(std::move(connection)),
        at_exit_([](void* c) noexcept { static_cast<vantar::connection::Connection*>(c)->cancel_running(); },
                 connection_.get()) {}

 private:
  std::shared_ptr<vantar::connection::Connection> connection_;
  AtBackendExit at_exit_;
};

}  // namespace relgraft
