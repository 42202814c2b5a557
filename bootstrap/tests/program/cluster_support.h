#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/cluster.h"
#include "tests/support/install_dirs.h"
#include "tests/support/process.h"

namespace cluster_tests {

// The server refuses to run as root; so does a cluster made for it.
#define SKIP_IF_ROOT()                                                              \
  do {                                                                              \
    if (testsupport::running_as_root()) GTEST_SKIP() << "the server refuses root"; \
  } while (0)

// The value a progress title was completed with: "Selecting default max_connections ...100".
inline std::string completed_title(const std::string& out, const std::string& title) {
  const auto at = out.find(title);
  if (at == std::string::npos) return "";
  const auto start = at + title.size();
  return out.substr(start, out.find('\n', start) - start);
}

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the process umask for a scope; children started meanwhile inherit it.
struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
  ~ScopedUmask() { ::umask(old); }
};

// A line of orvik.conf that sets `name`, without its comment.
inline std::string conf_setting(const std::filesystem::path& data_dir, const std::string& name) {
  const std::string conf = testsupport::read_file(data_dir / "orvik.conf");
  const std::string key = "\n" + name + " = ";
  const auto at = conf.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  std::string value = conf.substr(start, conf.find('\n', start) - start);
  const auto comment = value.find('\t');
  if (comment != std::string::npos) value.resize(comment);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// Whether a call of the recording fake server has begun its stall (FAKE_ORVIK_<MODE>_STALL);
// bounded by `limit`.
inline bool wait_for_stall(const std::filesystem::path& record, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(record, ec), last; !ec && it != last; it.increment(ec))
      if (it->path().extension() == ".stall") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace cluster_tests
