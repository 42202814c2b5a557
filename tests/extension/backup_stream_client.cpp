/*
 * Runs one replication command over a libpq replication connection and keeps only what a test
 * needs from the answer: result rows, notices, copy-data message counts, archive byte totals and
 * the entry list of each tar archive. run_base_backup sends the command asynchronously and takes
 * results one at a time, polling the socket against a single deadline. A COPY OUT result hands the
 * connection to Reader, which splits copy data by its type byte; an 'n' message starts a new
 * archive and, for a .tar name, a new TarWalker that reads each header block and skips the entry's
 * data and padding. All of them write into the one BaseBackupRun that is returned.
 */
#include "backup_stream_client.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <memory>

#include "standin/proxy/tar_header.h"

namespace extension_tests {

namespace tar = standin_proxy::tar;

namespace {

using Clock = std::chrono::steady_clock;
// Far more than any entry list of a test cluster.
constexpr std::size_t kMaxEntries = 100000;

// Deleters for unique_ptr, so each early return in run_base_backup closes the connection and frees
// the current result.
struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};

// Follows one tar archive's headers as its bytes go by.
class TarWalker {
 public:
  // entries_ refers to BaseBackupRun::entries, so the run must outlive the walker; entries of
  // every tar archive land in that one vector, tagged by archive name.
  TarWalker(std::string archive, std::vector<SeenTarEntry>& entries) : archive_(std::move(archive)), entries_(entries) {}

  // A chunk can end anywhere: a header may arrive across several calls and one call may hold many
  // entries, so the loop alternates between skipping data bytes and collecting header bytes until
  // the chunk is used up or the walker is lost.
  void feed(std::string_view in) {
    while (!in.empty() && !lost_) {
      if (skip_ > 0) {
        // The minimum is taken in 64 bits before narrowing, so an entry larger than the chunk does
        // not truncate skip_.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, in.size()));
        skip_ -= n;
        in.remove_prefix(n);
        continue;
      }
      // Takes only what completes the current block; the rest of the chunk stays for the next pass
      // of the loop.
      const std::size_t n = std::min(in.size(), tar::kBlock - header_.size());
      header_.append(in.substr(0, n));
      in.remove_prefix(n);
      if (header_.size() == tar::kBlock) header_done();
    }
  }

 private:
  void header_done() {
    const auto* h = reinterpret_cast<const unsigned char*>(header_.data());
    // Zero blocks, as at the end of an archive, add no entry.
    if (!tar::is_zero_block(h) && entries_.size() < kMaxEntries) {
      const auto size = tar::size(h);
      entries_.push_back({archive_, tar::path(h), size});
      // An unreadable size leaves no way to find the next header, so the entry is kept with
      // nullopt and the rest of the archive is ignored; for a 100-byte entry, skip_ is 100 plus
      // the padding to the next block boundary.
      lost_ = !size;
      if (size) skip_ = *size + tar::padding(*size);
    }
    header_.clear();
  }

  std::string archive_;
  std::vector<SeenTarEntry>& entries_;
  std::string header_;
  std::uint64_t skip_ = 0;
  bool lost_ = false;
};

// Waits until libpq has a whole result; false on a broken connection or at the deadline.
bool wait_for_result(PGconn* conn, Clock::time_point deadline) {
  while (PQisBusy(conn)) {
    if (Clock::now() > deadline) return false;
    pollfd pfd{PQsocket(conn), POLLIN, 0};
    // poll waits at most one second, so the deadline is checked at least that often; EINTR is
    // retried, and a failing PQconsumeInput means the connection broke.
    if (::poll(&pfd, 1, 1000) < 0 && errno != EINTR) return false;
    if (!PQconsumeInput(conn)) return false;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(BaseBackupRun& run) : run_(run) {}

  // Reads the copy data up to its end; false when the stream broke.
  bool copy(PGconn* conn, Clock::time_point deadline) {
    while (Clock::now() <= deadline) {
      char* buf = nullptr;
      // With async set, 0 means no whole message is buffered yet, -1 the end of the copy and -2 an
      // error.
      const int n = PQgetCopyData(conn, &buf, 1);
      if (n > 0) {
        message(std::string_view(buf, static_cast<std::size_t>(n)));
        PQfreemem(buf);
        continue;
      }
      // After -1, run_base_backup fetches the results that follow the copy, such as the end
      // position row.
      if (n == -1) return true;
      if (n < -1) return false;
      pollfd pfd{PQsocket(conn), POLLIN, 0};
      if (::poll(&pfd, 1, 1000) < 0 && errno != EINTR) return false;
      if (!PQconsumeInput(conn)) return false;
    }
    run_.error = "timed out in the copy data";
    return false;
  }

 private:
  void message(std::string_view m) {
    if (m.empty()) return;
    // Every message is counted, unknown types included; only 'n' and 'd' are read further.
    ++run_.message_types[m[0]];
    const std::string_view payload = m.substr(1);
    if (m[0] == 'n') {
      // The archive name ends at its first NUL; without one the whole payload is the name.
      const std::string name(payload.substr(0, payload.find('\0')));
      run_.archives.push_back(name);
      // The previous archive's walker is dropped first so its entries end at the archive boundary;
      // an archive whose name does not end in .tar gets no walker and only byte counting.
      walker_.reset();
      if (name.ends_with(".tar")) walker_ = std::make_unique<TarWalker>(name, run_.entries);
    } else if (m[0] == 'd') {
      run_.archive_bytes += payload.size();
      if (walker_) walker_->feed(payload);
    }
  }

  BaseBackupRun& run_;
  std::unique_ptr<TarWalker> walker_;
};

// arg is the run given to PQsetNoticeProcessor; run is declared before the connection in
// run_base_backup, so the connection is closed first.
void keep_notice(void* arg, const char* message) { static_cast<BaseBackupRun*>(arg)->notices.push_back(message); }

void take_rows(const PGresult* res, BaseBackupRun& run) {
  for (int r = 0; r < PQntuples(res); ++r) {
    std::string row;
    // A NULL value reads as an empty string from PQgetvalue, so a row (x, NULL) becomes "x,".
    for (int c = 0; c < PQnfields(res); ++c) row += (c ? "," : "") + std::string(PQgetvalue(res, r, c));
    run.rows.push_back(row);
  }
}

}  // namespace

// The first entry with that path wins, returned as a copy.
std::optional<SeenTarEntry> BaseBackupRun::entry(const std::string& path) const {
  for (const auto& e : entries)
    if (e.path == path) return e;
  return std::nullopt;
}

BaseBackupRun run_base_backup(const std::string& conninfo, const std::string& command, std::chrono::seconds timeout) {
  BaseBackupRun run;
  const auto deadline = Clock::now() + timeout;
  std::unique_ptr<PGconn, ConnCloser> conn(PQconnectdb((conninfo + " replication=true").c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    // PQconnectdb returns null only when it cannot allocate its connection object.
    run.error = conn ? PQerrorMessage(conn.get()) : "out of memory";
    return run;
  }
  PQsetNoticeProcessor(conn.get(), keep_notice, &run);
  if (!PQsendQuery(conn.get(), command.c_str())) {
    run.error = PQerrorMessage(conn.get());
    return run;
  }
  Reader reader(run);
  // A base backup has a handful of results; the bound only guards the loop.
  for (int results = 0; results < 100; ++results) {
    if (!wait_for_result(conn.get(), deadline)) {
      // Past the deadline the error is "timed out"; otherwise it is libpq's message for the broken
      // connection.
      run.error = Clock::now() > deadline ? "timed out" : PQerrorMessage(conn.get());
      return run;
    }
    std::unique_ptr<PGresult, ResultCloser> res(PQgetResult(conn.get()));
    // A null result means the command is finished; it counts as completed only if no earlier
    // result recorded an error.
    if (!res) {
      run.completed = run.error.empty();
      return run;
    }
    switch (PQresultStatus(res.get())) {
      case PGRES_TUPLES_OK: take_rows(res.get(), run); break;
      case PGRES_COMMAND_OK: break;
      case PGRES_COPY_OUT:
        if (!reader.copy(conn.get(), deadline)) {
          if (run.error.empty()) run.error = PQerrorMessage(conn.get());
          return run;
        }
        break;
      // The first error is kept, and the loop goes on draining results until libpq returns null.
      default:
        if (run.error.empty()) run.error = PQresultErrorMessage(res.get());
    }
  }
  run.error = "too many results";
  return run;
}

}  // namespace extension_tests
