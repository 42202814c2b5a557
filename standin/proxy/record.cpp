/*
 * Turns proxy events into record lines. escape makes any text fit on one line. Recorder::event
 * builds "<kind> <id> <text>", writes it to standard error too when the kind is "error", and
 * appends it to the record file. It holds a mutex shared by every connection for the whole of that
 * work.
 */
#include "standin/proxy/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace standin_proxy {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The remaining control bytes and DEL become \xNN, so 0x01 is written as \x01; bytes from
        // 0x80 upward pass unchanged.
        if (c < 0x20 || c == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void Recorder::event(std::string_view kind, std::uint64_t connection, std::string_view text) {
  std::string line(kind);
  line += " " + std::to_string(connection) + " " + escape(text) + "\n";
  std::lock_guard lock(mutex_);
  // The proxy's own failures are for whoever started it too, not only for the record's readers.
  if (kind == "error") {
    const std::string shown = "orvik_standin_proxy: connection " + std::to_string(connection) + ": " + escape(text) + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, shown.data(), shown.size());
  }
  // The file is opened again for every event, so a record file removed between tests is created
  // anew; if open fails, the line is lost without notice.
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: O_APPEND keeps lines whole.
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace standin_proxy
