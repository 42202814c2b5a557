#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The locale of every child: the caller's LC_*, LANG and LANGUAGE variables are not
// passed on, and LANG is this unless `env` names it.
inline constexpr const char* kChildLocale = "C.UTF-8";

struct RunOptions {
  std::vector<std::string> argv;
  // Changes to the inherited environment, with the locale as above: a value sets the
  // variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;
  std::filesystem::path cwd;  // empty: inherit
  std::chrono::seconds timeout{120};
  std::size_t output_cap = 8 * 1024 * 1024;  // per stream; the rest is discarded
};

struct RunResult {
  int exit_code = -1;  // -1 when a signal ended the child or it timed out
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs a program to completion, feeding stdin_data and collecting both outputs.
// A child that outlives the timeout is killed.
RunResult run(const RunOptions& options);

// run() in two halves, for tests that act on the child while it runs: start()
// spawns it (in a process group of its own), finish() feeds and collects as
// run() does, within the timeout counted from the start. A child that was not
// finished is killed with its group and reaped.
class StartedChild {
 public:
  StartedChild(pid_t pid, int in_fd, int out_fd, int err_fd, const RunOptions& options);
  StartedChild(StartedChild&& other) noexcept;
  StartedChild& operator=(StartedChild&&) = delete;
  ~StartedChild();
  pid_t pid() const { return pid_; }
  RunResult finish();

 private:
  pid_t pid_;
  int in_fd_, out_fd_, err_fd_;
  std::string stdin_data_;
  std::size_t output_cap_;
  std::chrono::steady_clock::time_point deadline_;
};
StartedChild start(const RunOptions& options);

// A fresh directory under the system temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "orvik-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// True when the process runs as root; integration tests then skip themselves
// with a clear message, because the server refuses to run as root.
bool running_as_root();

}  // namespace testsupport
