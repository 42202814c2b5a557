/*
 * Runs a single-client PostgreSQL-protocol server over a Unix socket in a private temporary
 * directory, on one background thread started by the constructor. serve accepts the first
 * connection as the client, reads its start-up packet, reports authentication success, the given
 * parameters, a backend key and an idle ReadyForQuery, then writes the fixed answer after the
 * first typed message. serve_until_closed then polls the client and the listener together,
 * counting cancel requests arriving as new connections until the client's reads fail or ten
 * seconds pass. The destructor joins that thread before removing the directory, so it waits for
 * serving to end.
 */
#include "fake_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "pg-client-additions/vantar/config.h"

namespace vantar_tests {

namespace {

// The port only names the socket file and appears in conninfo; nothing listens on TCP.
constexpr int kPort = 5432;
// Bounds each single wait, so a silent peer cannot hold the server thread, and therefore the
// destructor's join, indefinitely.
constexpr int kWaitMs = 10'000;
constexpr int kCancelRequestCode = 80877102;
// The start-up 'K' message hands these two values to the client, and take_request counts a cancel
// request only when it carries both back after the request code.
constexpr int kBackendPid = 4242;
constexpr int kCancelKey = 1;

bool wait_readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, kWaitMs) > 0;
}

// Loops because read may return fewer bytes than asked; a timeout, end of file (0) or an error
// returns false with out partly filled.
bool read_exactly(int fd, char* out, std::size_t n) {
  while (n > 0) {
    if (!wait_readable(fd)) return false;
    const ssize_t got = read(fd, out, n);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// One length-prefixed packet (the start-up packet has no type byte).
bool read_packet(int fd, bool typed, std::string& body) {
  char type = 0;
  if (typed && !read_exactly(fd, &type, 1)) return false;
  unsigned char length[4];
  if (!read_exactly(fd, reinterpret_cast<char*>(length), 4)) return false;
  // The length counts its own four bytes, so 00 00 00 08 gives a body of 4; a length under 4 wraps
  // to a huge value, which the next check refuses.
  const std::size_t n = (std::size_t(length[0]) << 24 | std::size_t(length[1]) << 16 |
                         std::size_t(length[2]) << 8 | length[3]) - 4;
  if (n > 1 << 20) return false;
  body.assign(n, '\0');
  return read_exactly(fd, body.data(), n);
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Big-endian: int32_bytes(4242) is 00 00 10 92.
std::string int16_bytes(int value) {
  return std::string{static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string int32_bytes(int value) {
  return int16_bytes((value >> 16) & 0xFFFF) + int16_bytes(value & 0xFFFF);
}

// The length counts itself and the body but not the type byte, so message('Z', "I") is 'Z' 00 00
// 00 05 'I'.
std::string message(char type, const std::string& body) {
  return std::string(1, type) + int32_bytes(static_cast<int>(body.size()) + 4) + body;
}

// If the directory, bind or listen fails, no thread starts and conninfo reaches nothing, so
// Session's connect fails and its test stops at ASSERT_TRUE(s.client).
FakeServer::FakeServer(std::map<std::string, std::string> parameters, std::string answer, OnCancel on_cancel)
    : parameters_(std::move(parameters)), answer_(std::move(answer)), on_cancel_(std::move(on_cancel)) {
  char tmpl[] = "/tmp/vantar-fake-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = dir_ + "/.s.PGSQL." + std::to_string(kPort);
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  // The backlog leaves room for cancel connections to queue while the client's connection is still
  // open.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 4) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

// Join first: serve uses listener_ until it returns, so the listener is closed and the socket file
// removed only after the thread is done.
FakeServer::~FakeServer() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string FakeServer::conninfo() const {
  return "host=" + dir_ + " port=" + std::to_string(kPort) + " user=tester dbname=fake connect_timeout=10";
}

// Only the first connection is treated as the client; later ones are handled by take_request as
// cancel requests.
void FakeServer::serve() {
  if (!wait_readable(listener_)) return;
  const int fd = accept(listener_, nullptr, nullptr);
  if (fd < 0) return;
  std::string body;
  // The start-up packet's contents are not checked.
  if (read_packet(fd, false, body)) {
    std::string hello = message('R', int32_bytes(0));
    for (const auto& [name, value] : parameters_) hello += message('S', name + '\0' + value + '\0');
    hello += message('K', int32_bytes(kBackendPid) + int32_bytes(kCancelKey));
    hello += message('Z', "I");
    write_all(fd, hello);
    // Whatever the first typed message is, answer_ goes out unchanged; an empty answer leaves the
    // query unanswered, as a running statement would be.
    if (read_packet(fd, true, body)) write_all(fd, answer_);
    serve_until_closed(fd);
  }
  close(fd);
}

// Until the client closes (Terminate or end of file), bounded.
void FakeServer::serve_until_closed(int client) {
  // Connections of cancel requests kept open when on_cancel_.close is false; they are closed only
  // after the loop.
  std::vector<int> held;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string body;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{client, POLLIN, 0}, {listener_, POLLIN, 0}};
    // The 100 ms poll timeout lets the loop recheck its deadline even when nothing arrives.
    if (poll(fds, 2, 100) <= 0) continue;
    if (fds[1].revents & POLLIN) {
      if (auto kept = take_request(client)) held.push_back(*kept);
    }
    // Any event on the client, hang-up included, reads one packet; a packet that reads in full,
    // such as Terminate, is dropped, and the loop ends only when a read fails, as at end of file.
    if (fds[0].revents && !read_packet(client, true, body)) break;
  }
  for (int fd : held) close(fd);
}

std::optional<int> FakeServer::take_request(int client) {
  const int fd = accept(listener_, nullptr, nullptr);
  if (fd < 0) return std::nullopt;
  std::string body;
  if (read_packet(fd, false, body) && body == int32_bytes(kCancelRequestCode) + int32_bytes(kBackendPid) +
                                                 int32_bytes(kCancelKey)) {
    ++cancel_requests_;
    // The reply goes to the client's own connection, not to the cancel request's.
    write_all(client, on_cancel_.reply);
    if (!on_cancel_.close) return fd;
  }
  close(fd);
  return std::nullopt;
}

// Failures are recorded with EXPECT and leave client empty, which is why every test asserts on
// s.client before using it.
Session::Session(const FakeServer& server) {
  auto config = vantar::config::Config::parse(server.conninfo());
  EXPECT_TRUE(config.has_value());
  if (!config) return;
  auto connected = config->connect(waiter, {});
  EXPECT_TRUE(connected.has_value()) << connected.error().to_string();
  if (connected) client.emplace(std::move(*connected));
}

}  // namespace vantar_tests
