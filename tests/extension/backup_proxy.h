#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/proxy/faults.h"
#include "tests/support/process.h"

namespace extension_tests {

// What orvik_standin_proxy breaks in the base backups of the connections it
// accepts: drop_after_bytes, stall_after_bytes, cut_control, bad_tar_header,
// unknown_message, run_before_backup and those of archive entries, described
// in standin/proxy/faults.h.
using ProxyFaults = standin_proxy::Faults;

// One line of the proxy's record. Kinds: "connect", "startup" (name=value),
// "message" (the type of a frontend message that is neither Query, Parse nor
// CopyData), "query", "parse" (the statement text), "removed" ("REL_OIDS <value>"
// or "FROM_LSN <value>"), "sent" (the BASE_BACKUP text relayed in place of the
// query), "fault" (a fault that took effect), "error", "close".
struct ProxyEvent {
  std::string kind;
  std::uint64_t connection = 0;
  std::string text;
};

struct ProxyRecord {
  std::vector<ProxyEvent> events;
  // The texts of one kind of event, in order.
  std::vector<std::string> texts(std::string_view kind) const;
};

// orvik_standin_proxy in front of a server: its own socket directory, port 5432,
// every connection relayed to <upstream_dir>/.s.PGSQL.5432. Statements of
// run_before_backup go to source_conninfo. Stopped when the object goes.
class BackupProxy {
 public:
  BackupProxy(const std::filesystem::path& upstream_dir, std::string source_conninfo);
  ~BackupProxy();
  BackupProxy(const BackupProxy&) = delete;
  BackupProxy& operator=(const BackupProxy&) = delete;

  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& socket_dir() const { return dir_.path(); }
  std::string conninfo(const std::string& user, const std::string& dbname) const;

  // The faults of the connections accepted from now on; {} clears them.
  void set_faults(const ProxyFaults& faults);
  ProxyRecord record() const;
  // What the proxy wrote to its standard error.
  std::string log() const;
  void stop();

 private:
  testsupport::TempDir dir_{"orvik-proxy"};
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace extension_tests
