#pragma once

#include <array>
#include <functional>
#include <string>

#include "bootstrap/error.h"

namespace orvik_bootstrap::bootstrap {

inline constexpr std::array<int, 5> kConnectionTrials = {100, 50, 40, 30, 20};
inline constexpr std::array<int, 19> kSharedBufferTrials = {16384, 8192, 4096, 3584, 3072, 2560, 2048,
                                                            1536,  1000, 900,  800,  700,  600,  500,
                                                            400,   300,  200,  100,  50};

// One --check run of the server: its end and what it printed.
struct TrialOutcome {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  bool accepted() const { return exit_code == 0; }
};

// Runs the server executable with --check and the two settings. Only a server
// that cannot be started (or found) is an error; a refusal is an outcome.
Result<TrialOutcome> run_backend(int max_connections, int shared_buffers);

using Trial = std::function<Result<TrialOutcome>(int max_connections, int shared_buffers)>;

struct ConnectionChoice {
  int count = 20;
  int accepted_pages = 0;  // the shared buffers of the accepted trial, 0 when none was
};

// The largest connection count from the trial table that the server accepts.
Result<ConnectionChoice> probe_max_connections(const Trial& trial, bool debug);
// The largest shared-buffer page count that the server accepts, as orvik.conf writes it.
Result<std::string> probe_shared_buffers(const Trial& trial, const ConnectionChoice& connections, bool debug);

// 400kB for 0 pages; whole megabytes when the pages make them, else kilobytes.
std::string shared_buffers_text(int pages);

}  // namespace orvik_bootstrap::bootstrap
