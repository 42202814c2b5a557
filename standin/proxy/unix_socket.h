#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "standin/proxy/fd.h"

namespace standin_proxy {

// The socket of a server that listens in `dir` on `port`, as libpq names it.
std::string socket_path(const std::string& dir, int port);

std::expected<Fd, std::string> listen_unix(const std::string& path);
std::expected<Fd, std::string> connect_unix(const std::string& path);

// Writes everything; false when the peer is gone or does not read within the
// socket's send timeout.
bool write_all(int fd, std::string_view data);

// Bounds how long one write may block on a peer that does not read.
void set_send_timeout(int fd, std::chrono::seconds timeout);

}  // namespace standin_proxy
