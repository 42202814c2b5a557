#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace standin_proxy {

// Escapes a text for one record line: backslash, line breaks, tabs and other
// control bytes become \\, \n, \r, \t and \xNN.
std::string escape(std::string_view text);

// The record file the tests read: one line per event, "<kind> <connection> <text>",
// the text escaped. Lines are appended whole, so readers never see half a line.
// Errors are also written to standard error.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void event(std::string_view kind, std::uint64_t connection, std::string_view text);

 private:
  std::mutex mutex_;
  std::string path_;
};

}  // namespace standin_proxy
