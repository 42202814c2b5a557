#include "relgraft/lib/import/import.h"

#include "relgraft/lib/import/backup.h"
#include "relgraft/lib/import/cancel_at_backend_exit.h"
#include "relgraft/lib/import/hand_over/recheck.h"
#include "relgraft/lib/import/verify/source_connection.h"

namespace relgraft {

std::expected<ReceivedBackup, Error> import(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteAccess& access, int backend_id,
                                            orvikx::bindings::snapshot::LatestSnapshot& snapshot) {
  auto source = prepare(conninfo, local.relations, access);
  if (!source) return std::unexpected(std::move(source.error()));
  const CancelAtBackendExit cancelling(source->client.shared_connection());
  // Held on the verifying connection until this function returns: the
  // definitions of the tables cannot change under the backup.
  if (auto held = hold_on_source(source->client, local.relations); !held)
    return std::unexpected(std::move(held.error()));
  auto received = backup(conninfo, local, source->state, access, backend_id);
  if (!received) return received;

  // What no lock holds may have changed meanwhile (a function that an index
  // calls, on either side): verified once more, as the catalogs are now. On
  // the source it runs inside the transaction that holds the locks, so it
  // never waits behind a change that waits for them; its statements are the
  // first there to read the catalogs, and a session takes in others' catalog
  // changes when it first locks a catalog in a transaction.
  snapshot.renew();
  if (auto again = verify_again(*source, local.relations); !again) return std::unexpected(std::move(again.error()));
  // A relation rewritten while the backup ran has left its old files, emptied.
  if (auto unchanged = check_remote_files_unchanged(source->client, source->state, local.relations); !unchanged)
    return std::unexpected(std::move(unchanged.error()));
  return received;
}

}  // namespace relgraft
