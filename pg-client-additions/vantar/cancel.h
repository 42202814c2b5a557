#pragma once

#include <chrono>

typedef struct pg_conn PGconn;

namespace vantar::cancel {

// How long ending a connection waits in all for the server to take a cancel
// request and answer it.
inline constexpr std::chrono::seconds kBound{2};

// Asks the server to cancel the command running on `conn`, then reads and
// drops what it answers until the command is over, a copy begins or `bound`
// has passed. It may run while a server error unwinds: it calls libpq and the
// system only, never throws, and leaves the connection for the caller to end.
void cancel_running_command(PGconn* conn, std::chrono::steady_clock::duration bound) noexcept;

}  // namespace vantar::cancel
