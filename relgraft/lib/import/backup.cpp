/*
 * Starts an import's transfer. It connects to the source in replication mode, registers a cancel
 * of the source's running statement for a FATAL backend exit, and reads the server version. It
 * then calls receive_backup with two things: a starter that sends the base-backup command (the
 * remote state's relation OIDs, WAL included, a given label), and the local side's relations,
 * directory OIDs, file modes and control-file reader. Client, Connect and InvalidServerVersion
 * errors end it before the transfer; after that, receive_backup's result is returned as it is.
 */
#include "relgraft/lib/import/backup.h"

#include <memory>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/replication_client.h"
#include "relgraft/lib/import/cancel_at_backend_exit.h"
#include "server-bindings/bindings/control_file.h"
#include "server-bindings/bindings/file_modes.h"

namespace relgraft {

namespace rc = vantar::replication_client;

namespace {

// Yields the WAL segment size from a control file image, or a short text giving why it is not
// usable.
std::expected<std::uint32_t, std::string> read_control_file(std::string_view image) {
  namespace cf = orvikx::bindings::control_file;
  auto facts = cf::read(image);
  if (facts) return facts->wal_segment_size;
  switch (facts.error()) {
    case cf::Problem::TooShort:
      return std::unexpected("shorter than the server's control data");
    case cf::Problem::BadCrc:
      return std::unexpected("its CRC does not check");
    case cf::Problem::BadWalSegmentSize:
      return std::unexpected("its WAL segment size is not one the server accepts");
  }
  // Reached only for a problem value outside the three cases above.
  return std::unexpected("unreadable");
}

}  // namespace

std::expected<ReceivedBackup, Error> backup(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteState& remote, const RemoteAccess& access, int backend_id) {
  auto config = vantar::config::Config::parse(conninfo);
  if (!config) return std::unexpected(Error(errors::Client{std::move(config.error())}));
  config->replication(vantar::config::ReplicationParameter::True);

  auto client = config->connect_replication(access.waiter, access.policy);
  if (!client) return std::unexpected(Error(errors::Connect{std::move(client.error())}));
  // Held until backup returns, so a FATAL exit during the transfer below still cancels the
  // statement running on the source.
  const CancelAtBackendExit cancelling(client->shared_connection());
  auto version = client->connection().server_version();
  if (!version) return std::unexpected(Error(errors::InvalidServerVersion{}));

  // The stream keeps the connection; the client goes once the command is sent.
  std::shared_ptr<rc::BaseBackupReplicationStream> stream;
  const BackupStreamStarter start = [&](const std::string& label) -> std::expected<BackupItemSource, vantar::Error> {
    rc::BaseBackupOptionsExt options;
    options.options.label = label;
    options.options.wal = true;
    options.rel_oids = remote.rel_oids;
    // The connected client is moved into the replication client that sends the command.
    rc::ReplicationClient replication(std::move(*client));
    auto started = replication.base_backup_for_server_version(options, *version);
    if (!started) return std::unexpected(std::move(started.error()));
    stream = std::make_shared<rc::BaseBackupReplicationStream>(std::move(*started));
    // The source holds its own copy of the stream pointer, so the stream stays alive for as long
    // as the source is kept.
    return BackupItemSource([stream] { return stream->next(); });
  };

  const auto modes = orvikx::bindings::file_modes::create_modes();
  const LocalSide side{.relations = local.relations,
                       .database_oid = local.database_oid,
                       .default_tablespace_oid = local.default_tablespace_oid,
                       .tablespace_dirs = local.tablespace_dirs,
                       .data_dir = std::string(),
                       .backend_id = backend_id,
                       .file_mode = modes.file,
                       .dir_mode = modes.dir,
                       .read_control_file = read_control_file};
  return receive_backup(start, *version, remote, side);
}

}  // namespace relgraft
