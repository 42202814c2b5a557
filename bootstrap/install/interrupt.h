#pragma once

#include <poll.h>

#include <span>

#include "bootstrap/error.h"

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run the way a failed step does.
// The handler only notes the signal and wakes a pipe; every wait of the
// program (for a child, a pipe to it or the terminal) watches that pipe too,
// so a signal that comes just before a wait still ends it.
namespace orvik_bootstrap::interrupt {

// Installs the handlers; later calls change nothing.
void install();

// Whether one of the signals has arrived.
bool requested() noexcept;

// The error an interrupted step ends with.
BootstrapError error();

// That error once a signal has arrived.
Result<void> check();

// poll(2) over at most four entries that gives the error as soon as a signal
// has arrived; otherwise the number of ready entries (0 on timeout).
Result<int> poll(std::span<pollfd> fds, int timeout_ms);

}  // namespace orvik_bootstrap::interrupt
