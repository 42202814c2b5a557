#pragma once

// The import's client connections to the source.

#include <expected>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/config.h"
#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/verify/prepare.h"

namespace relgraft {

// Connects to the source and pins the session's search_path before anything
// else runs there: a search_path that the role or the database sets on the
// source must not let its own operators, functions or types stand in for the
// catalog's in the import's statements. The output settings are pinned as
// the local side pins them, for the whole session (and so for the
// transaction that later holds the tables), so that both sides print
// definitions and values alike. The JIT is turned off there too.
std::expected<vantar::Client, Error> connect_to_source(const vantar::config::Config& config,
                                                       const RemoteAccess& access);

// Opens a transaction on the connection that holds ACCESS SHARE on the listed
// tables and their owned sequences until the connection closes: whatever
// needs a stronger lock (ALTER TABLE, DROP, TRUNCATE, VACUUM FULL) waits for
// the import. READ COMMITTED, whatever the source's default, so that each
// later statement in it reads the catalogs as they are when it runs (and a
// serializable transaction would be refused on a standby).
std::expected<void, Error> hold_on_source(vantar::Client& client, const RelationList& relations);

}  // namespace relgraft
