#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin_proxy {

// An option of the orvik server's BASE_BACKUP that the stock server rejects.
struct RemovedOption {
  std::string name;   // REL_OIDS or FROM_LSN, in capitals
  std::string value;  // unquoted
  bool operator==(const RemovedOption&) const = default;
};

struct BackupRewrite {
  std::string command;  // the text to send on
  std::vector<RemovedOption> removed;
};

// For a BASE_BACKUP command (either option syntax): the command without its
// REL_OIDS and FROM_LSN options. nullopt for any other text. A command that
// does not scan is passed on as it is, for the server to refuse.
std::optional<BackupRewrite> rewrite_base_backup(std::string_view query);

}  // namespace standin_proxy
