// backup_stream_reader: runs one replication command (a BASE_BACKUP) over a
// new replication connection, reads its whole answer and throws the archives
// away, then prints how long that took. scripts/bench_import.sh compares an
// import with this bare stream through the same proxy.
//
//   backup_stream_reader CONNINFO COMMAND [TIMEOUT_SECONDS]
//
// Prints "seconds <wall time>", "archive_bytes <n>" and "entries <n>"; exits 1
// when the command did not run to its end.
#include <chrono>
#include <charconv>
#include <cstdio>
#include <string>

#include "backup_stream_client.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: backup_stream_reader CONNINFO COMMAND [TIMEOUT_SECONDS]\n");
    return 2;
  }
  unsigned timeout = 600;
  if (argc == 4) {
    const std::string text = argv[3];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), timeout);
    if (ec != std::errc() || end != text.data() + text.size() || timeout == 0) {
      std::fprintf(stderr, "backup_stream_reader: bad timeout %s\n", argv[3]);
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto run = extension_tests::run_base_backup(argv[1], argv[2], std::chrono::seconds(timeout));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!run.completed) {
    std::fprintf(stderr, "backup_stream_reader: %s\n", run.error.c_str());
    return 1;
  }
  std::printf("seconds %.6f\narchive_bytes %llu\nentries %zu\n", took.count(),
              static_cast<unsigned long long>(run.archive_bytes), run.entries.size());
  return 0;
}
