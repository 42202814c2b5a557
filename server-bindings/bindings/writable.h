#pragma once

namespace orvikx::bindings::writable {

// Refuses `command` (as the server names it in its error, e.g.
// "partial_import()") the way the server refuses commands that write data:
// in a read-only transaction, and while the server is in recovery. Throws
// guard::ServerError carrying the server's own error.
void require_writable(const char* command);

}  // namespace orvikx::bindings::writable
