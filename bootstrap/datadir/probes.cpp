/*
 * Finds server settings that the host accepts by running the server executable with --check on
 * descending trial values. probe_max_connections gives each connection count ten shared-buffer
 * pages per connection and takes the first count the server accepts. probe_shared_buffers then
 * tries larger page counts at that connection count, down to the page count already proven, and
 * turns the result into configuration text. The trial is passed in as a function, so it can
 * replace run_backend, and refused trials are logged only in debug mode.
 */
#include "bootstrap/datadir/probes.h"

#include "bootstrap/install/child_process.h"
#include "bootstrap/install/library.h"
#include "bootstrap/logging.h"

namespace orvik_bootstrap::bootstrap {

namespace {

void log_failed_trial(int connections, int buffers, const TrialOutcome& t) {
  // The exit code is shown when it is non-negative, and the signal otherwise.
  std::string status = t.exit_code >= 0 ? "exit status " + std::to_string(t.exit_code)
                                         : "signal " + std::to_string(t.signal);
  logging::info("");
  logging::info("max_connections=" + std::to_string(connections) + " shared_buffers=" + std::to_string(buffers) +
                ": " + status);
  if (!t.out.empty()) logging::info("stdout: " + t.out);
  if (!t.err.empty()) logging::info("stderr: " + t.err);
}

}  // namespace

Result<TrialOutcome> run_backend(int max_connections, int shared_buffers) {
  auto exe = library::server_executable();
  if (!exe) return std::unexpected(exe.error());

  auto run = child_process::run_collect(*exe, {"--check", "-c", "max_connections=" + std::to_string(max_connections),
                                                "-c", "shared_buffers=" + std::to_string(shared_buffers), "-c",
                                                "dynamic_shared_memory_type=posix"});
  if (!run) return std::unexpected(run.error());
  TrialOutcome outcome;
  // A run ended by a signal has no code and gets -1, so accepted() is false for it.
  outcome.exit_code = run->status.code.value_or(-1);
  outcome.signal = run->status.signal;
  outcome.out = std::move(run->out);
  outcome.err = std::move(run->err);
  return outcome;
}

Result<ConnectionChoice> probe_max_connections(const Trial& trial, bool debug) {
  // Example: 100 connections are tried with 1000 pages, then 50 with 500, and so on. If all are
  // refused, the default ConnectionChoice of 20 connections with 0 pages is returned.
  for (int n : kConnectionTrials) {
    auto outcome = trial(n, 10 * n);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->accepted()) return ConnectionChoice{n, 10 * n};
    if (debug) log_failed_trial(n, 10 * n, *outcome);
  }
  return ConnectionChoice{};
}

Result<std::string> probe_shared_buffers(const Trial& trial, const ConnectionChoice& connections, bool debug) {
  // Example: if 100 connections were accepted with 1000 pages, the trials 16384 down to 1536 are
  // tried and 1000 stops the loop, so "8000kB" results. With 0 proven pages and every trial
  // refused, "400kB" results.
  int pages = connections.accepted_pages;
  for (int b : kSharedBufferTrials) {
    // The connection trial already proved this many pages work.
    if (b <= connections.accepted_pages) break;
    auto outcome = trial(connections.count, b);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->accepted()) {
      pages = b;
      break;
    }
    if (debug) log_failed_trial(connections.count, b, *outcome);
  }
  return shared_buffers_text(pages);
}

// Pages are 8 kB each, so 128 pages make one megabyte: 16384 gives 128MB and 1000 gives 8000kB.
std::string shared_buffers_text(int pages) {
  if (pages == 0) return "400kB";
  if (pages % 128 == 0) return std::to_string(pages / 128) + "MB";
  return std::to_string(8 * pages) + "kB";
}

}  // namespace orvik_bootstrap::bootstrap
