#pragma once

// The backend's own exit path: a FATAL error (a terminate, a lost client, a
// shutdown) ends the process without unwinding the calling frames.
namespace orvikx::bindings::backend_exit {

using Action = void (*)() noexcept;

// Has the server run `action` whenever the backend exits through its exit
// path, before it releases its locks and its backend ID. The action runs on
// the backend's thread and must make no server call. A crash or an immediate
// shutdown ends the process without it. The first call registers the action
// for the life of the process; later calls change nothing. May throw
// guard::ServerError.
void run_at_exit(Action action);

}  // namespace orvikx::bindings::backend_exit
