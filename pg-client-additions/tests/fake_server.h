#pragma once

// A one-connection server of our own, for answers a real server never gives:
// it completes the start-up without authentication, reporting the given
// run-time parameters, then answers the first Query with fixed bytes and
// keeps the connection open until the client goes, taking the cancel
// requests that arrive meanwhile. Every wait is bounded.

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/wait.h"

namespace vantar_tests {

// One backend message: its type byte, its length, its body.
std::string message(char type, const std::string& body);
std::string int16_bytes(int value);
std::string int32_bytes(int value);

// What the server does with a cancel request for its client's session.
struct OnCancel {
  // Whether it closes the request's connection at once, as a server does
  // once it has taken the request; else it holds it open until the client goes.
  bool close = true;
  // Sent to the client after the request, on its own connection.
  std::string reply;
};

class FakeServer {
 public:
  FakeServer(std::map<std::string, std::string> parameters, std::string answer, OnCancel on_cancel = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // A connection string that reaches it (a Unix socket).
  std::string conninfo() const;
  // The cancel requests that named the client's session.
  int cancel_requests() const { return cancel_requests_; }

 private:
  void serve();
  void serve_until_closed(int client);
  // Takes a connection on the listener: a cancel request is handled as asked,
  // anything else closed. The connection when it is to be held.
  std::optional<int> take_request(int client);

  std::string dir_;
  int listener_ = -1;
  std::map<std::string, std::string> parameters_;
  std::string answer_;
  OnCancel on_cancel_;
  std::atomic<int> cancel_requests_ = 0;
  std::thread thread_;
};

// A client of the fake server, connected through a plain poll waiter.
struct Session {
  vantar::PollWaiter waiter;
  std::optional<vantar::Client> client;

  explicit Session(const FakeServer& server);
};

}  // namespace vantar_tests
