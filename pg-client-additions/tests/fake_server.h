#pragma once

// A one-connection server of our own, for answers a real server never gives:
// it completes the start-up without authentication, reporting the given
// run-time parameters, then answers the first Query with fixed bytes and
// keeps the connection open until the client goes. Every wait is bounded.

#include <map>
#include <string>
#include <thread>

namespace vantar_tests {

// One backend message: its type byte, its length, its body.
std::string message(char type, const std::string& body);
std::string int16_bytes(int value);
std::string int32_bytes(int value);

class FakeServer {
 public:
  FakeServer(std::map<std::string, std::string> parameters, std::string answer);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // A connection string that reaches it (a Unix socket).
  std::string conninfo() const;

 private:
  void serve();

  std::string dir_;
  int listener_ = -1;
  std::map<std::string, std::string> parameters_;
  std::string answer_;
  std::thread thread_;
};

}  // namespace vantar_tests
