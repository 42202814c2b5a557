#include "relgraft/lib/import/verify/source_connection.h"

#include "relgraft/pgt_describer/statements.h"

namespace relgraft {

std::expected<vantar::Client, Error> connect_to_source(const vantar::config::Config& config,
                                                       const RemoteAccess& access) {
  auto client = config.connect(access.waiter, access.policy);
  if (!client) return std::unexpected(Error(errors::Connect{std::move(client.error())}));
  if (auto pinned = client->query(pgt_describer::statements::kPinSearchPath); !pinned) {
    client->connection().close();
    return std::unexpected(Error(errors::Client{std::move(pinned.error())}));
  }
  return std::move(*client);
}

}  // namespace relgraft
