#include "relgraft/lib/import/verify/source_connection.h"

#include <string>
#include <string_view>

#include "relgraft/lib/import/verify/source_locks.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/pgt_describer/statements.h"

namespace relgraft {

std::expected<vantar::Client, Error> connect_to_source(const vantar::config::Config& config,
                                                       const RemoteAccess& access) {
  auto client = config.connect(access.waiter, access.policy);
  if (!client) return std::unexpected(Error(errors::Connect{std::move(client.error())}));
  const std::string pinned = pgt_describer::statements::pin_session_settings();
  // The source chose its conversion to UTF-8 as the session started, under
  // the search_path that the role, the database or the connection's options
  // set; chosen again under the pinned path, it is pg_catalog's own.
  constexpr std::string_view kEncodingAgain = "SET client_encoding TO 'UTF8'";
  for (const std::string_view setting : {std::string_view(pinned), kEncodingAgain, import_statements::kJitOff}) {
    if (auto set = client->query(setting); !set) {
      client->connection().close();
      return std::unexpected(Error(errors::Client{std::move(set.error())}));
    }
  }
  return std::move(*client);
}

std::expected<void, Error> hold_on_source(vantar::Client& client, const RelationList& relations) {
  if (auto begun = client.query("BEGIN ISOLATION LEVEL READ COMMITTED"); !begun)
    return std::unexpected(Error(errors::Client{std::move(begun.error())}));
  // Parsed, never run: the parse takes the locks.
  if (auto locked = client.prepare_typed(source_lock_statement(relations), {}); !locked)
    return std::unexpected(Error(errors::Client{std::move(locked.error())}));
  return {};
}

}  // namespace relgraft
