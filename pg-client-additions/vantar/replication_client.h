#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/error.h"
#include "pg-client-additions/vantar/row.h"
#include "pg-client-additions/vantar/simple_query.h"

namespace vantar::replication_client {

// The options of one base backup; a flag is written only when present and true.
struct BaseBackupOptions {
  std::optional<std::string> label;
  std::optional<bool> progress;
  std::optional<bool> fast;
  std::optional<bool> wal;
  std::optional<std::uint64_t> max_rate;
  std::optional<bool> tablespace_map;
  std::optional<bool> noverify_checksums;

  // The legacy command text, ending with ";".
  std::string to_sql_options() const;
};

// The options with the orvik server's restriction. Texts are written as
// they are; rel_oids wins over from_lsn.
struct BaseBackupOptionsExt {
  BaseBackupOptions options;
  std::optional<std::string> rel_oids;
  std::optional<std::string> from_lsn;

  // The parenthesised form from 150000 on, the legacy one below (and for 0).
  std::string to_sql_options(std::uint32_t server_version) const;
};

// A row of the result sets that open and close a backup.
class BaseBackupInfo {
 public:
  BaseBackupInfo(std::string recptr, std::uint64_t tli) : recptr_(std::move(recptr)), tli_(tli) {}
  static std::expected<BaseBackupInfo, Error> try_from_row(const row::SimpleQueryRow& row);
  const std::string& wal() const { return recptr_; }
  std::uint64_t timeline_id() const { return tli_; }

 private:
  std::string recptr_;
  std::uint64_t tli_ = 0;
};

struct TablespaceInfo {
  std::optional<std::uint64_t> spcoid;
  std::optional<std::string> spclocation;
  std::optional<std::int64_t> size;

  static std::expected<TablespaceInfo, Error> try_from_row(const row::SimpleQueryRow& row);
};

namespace responses {
struct BaseBackupInfo {
  replication_client::BaseBackupInfo info;
};
struct TablespaceInfo {
  replication_client::TablespaceInfo info;
};
using simple_query_messages::CommandComplete;
using simple_query_messages::CopyData;
using simple_query_messages::CopyDone;
using simple_query_messages::CopyOutResponse;
}  // namespace responses

using BaseBackupResponse =
    std::variant<responses::BaseBackupInfo, responses::TablespaceInfo, responses::CopyData,
                 responses::CopyOutResponse, responses::CommandComplete, responses::CopyDone>;

// The items of one BASE_BACKUP command; ends (nullopt) at a ReadyForQuery
// with status 'I' or 'T'.
class BaseBackupReplicationStream {
 public:
  explicit BaseBackupReplicationStream(simple_query::SimpleQueryStream responses)
      : responses_(std::move(responses)) {}
  std::expected<std::optional<BaseBackupResponse>, Error> next();

 private:
  simple_query::SimpleQueryStream responses_;
  bool ended_ = false;
};

class ReplicationClient {
 public:
  explicit ReplicationClient(Client client) : client_(std::move(client)) {}

  std::expected<BaseBackupReplicationStream, Error> base_backup_for_server_version(
      const BaseBackupOptionsExt& options, std::uint32_t server_version);

 private:
  Client client_;
};

}  // namespace vantar::replication_client
