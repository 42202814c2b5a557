/*
 * Sets up, once per process, a server memory context for the extension's errors, and installs a
 * panic hook that logs panics through the server and writes a backtrace. init_error_handling runs
 * the setup under std::call_once. The setup records the calling thread, installs the hook and logs
 * a DEBUG5 line, and only then publishes the context in an atomic. The other functions read that
 * atomic to learn whether setup has happened. The hook uses the server only on the recorded
 * thread; on any other thread it writes to standard error.
 */
#include "panic-handler/error_context.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "panic-handler/backtrace/generate.h"
#include "panic-handler/panic.h"
#include "server-bindings/bindings/elog.h"
#include "server-bindings/bindings/pg_guard.h"

namespace orvik_panic_handler {

namespace elog = orvikx::bindings::elog;
using orvikx::pure::format::format_args;

namespace {

constexpr const char* kModule = "orvik_panic_handler";

std::once_flag cell_once;
// Null until create_context finishes; a non-null value is the sign that setup is complete.
std::atomic<orvikx::bindings::memory::MemoryContext> cell{nullptr};
// The server's functions belong to the thread that set the context up.
std::thread::id backend_thread;

void server_hook(const PanicInfo& info) noexcept {
  // On other threads the server must not be touched: the panic goes to
  // standard error only.
  if (std::this_thread::get_id() != backend_thread) {
    write_to_stderr("Panic detected on a worker thread", info);
    return;
  }
  try {
    const std::string text = describe("Panic detected in the extension", info);
    // The numeric argument differs by whether the panic carried a text message.
    elog::report(elog::Level::Log, kModule, info.message ? 190 : 195, format_args("{}", text));
    // Makes the error context current, when one was published, before the backtrace is generated.
    if (auto ctx = cell.load()) orvikx::bindings::memory::switch_to(ctx);
    (void)backtrace::generate_backtrace(orvikx::bindings::elog::make_sqlstate("38000"), info.location);
  } catch (...) {
    // A server error stays in flight for the boundary; nothing else can be done here.
  }
}

// The thread and hook are set before the context is stored, so a thread that sees a non-null cell
// also sees the hook installed.
void create_context(const char* static_name) {
  auto context = orvikx::bindings::memory::create_top_child(static_name);
  backend_thread = std::this_thread::get_id();
  set_hook(server_hook);
  elog::report(elog::Level::Debug5, kModule, 202, format_args("Error context of the extension initialized"));
  cell.store(context);
}

}  // namespace

void init_error_handling(const char* static_name) {
  // If create_context throws, std::call_once leaves the flag unset, so a later call tries again.
  std::call_once(cell_once, create_context, static_name);
}

// The check and the setup are separate steps, so two threads may both warn, but call_once still
// creates only one context.
void check_error_handling_setup() {
  if (cell.load()) return;
  elog::report(elog::Level::Warning, kModule, 153, format_args("Error context has not been initialized for extension!"));
  elog::report(elog::Level::Warning, kModule, 157,
               format_args("Initializing new error context with name '{}'", kFallbackContextName));
  elog::report(elog::Level::Warning, kModule, 162,
               format_args("Call orvik_panic_handler's init_error_handling() from the extension's load hook "
                           "_PG_init() to set up error handling at load time"));
  init_error_handling(kFallbackContextName);
}

std::optional<SendSyncMemoryContext> error_context() noexcept {
  auto ctx = cell.load();
  if (!ctx) return std::nullopt;
  return SendSyncMemoryContext{ctx};
}

}  // namespace orvik_panic_handler
