#include "pg-client-additions/vantar/cancel.h"

#include <libpq-fe.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "pg-client-additions/vantar/wait.h"

namespace vantar::cancel {

namespace {

using Clock = std::chrono::steady_clock;

// Single-row results come one a row: the count only stops a server that
// never ends its answer, the deadline does the rest.
constexpr int kMaxDrainedResults = 1 << 16;

// What the caller and the thread that sends the request share; the last of
// the two frees it.
struct Request {
  explicit Request(PGcancel* handle) : handle(handle) {}
  ~Request() { PQfreeCancel(handle); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  PGcancel* const handle;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool sent = false;
};

// PQcancel connects and then waits for the server to close, with no timeout
// of its own. On a thread of its own it cannot hold the caller past the
// deadline: a request still under way then finishes, or fails, by itself.
// Every signal is blocked there, so the process's handlers (a server's
// interrupts) run on the caller's thread only. Whether the server took it.
bool send_request(PGconn* conn, Clock::time_point deadline) {
  PGcancel* handle = PQgetCancel(conn);
  if (!handle) return false;
  std::shared_ptr<Request> request;
  try {
    request = std::make_shared<Request>(handle);
  } catch (...) {
    PQfreeCancel(handle);
    return false;
  }
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = false;
  try {
    std::thread([request] {
      char message[256];
      const bool sent = PQcancel(request->handle, message, sizeof message) == 1;
      {
        const std::lock_guard lock(request->mutex);
        request->done = true;
        request->sent = sent;
      }
      request->finished.notify_all();
    }).detach();
    started = true;
  } catch (...) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) return false;
  std::unique_lock lock(request->mutex);
  return request->finished.wait_until(lock, deadline, [&] { return request->done; }) && request->sent;
}

// Reads the command's results up to its end. A copy stops it: there libpq
// hands out a copy result for ever.
void drain(PGconn* conn, Clock::time_point deadline) {
  for (int i = 0; i < kMaxDrainedResults && Clock::now() < deadline; ++i) {
    while (PQisBusy(conn)) {
      const int socket = PQsocket(conn);
      // A plain poll(2): a server's own wait would serve its interrupts, and throw.
      if (socket < 0 || PollWaiter().wait(socket, true, false, deadline) == Waiter::Result::TimedOut ||
          !PQconsumeInput(conn))
        return;
    }
    if (PQstatus(conn) != CONNECTION_OK) return;
    PGresult* result = PQgetResult(conn);
    if (!result) return;
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) return;
  }
}

}  // namespace

void cancel_running_command(PGconn* conn, Clock::duration bound) noexcept {
  try {
    const Clock::time_point deadline = Clock::now() + bound;
    if (send_request(conn, deadline)) drain(conn, deadline);
  } catch (...) {
    // A mutex that failed: the connection still ends.
  }
}

}  // namespace vantar::cancel
