#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "backup_proxy.h"
#include "extension_cluster.h"
#include "hand_over_record.h"

namespace extension_tests {

struct ImportPairOptions {
  ClusterOptions source;
  ClusterOptions target;
};

// The two clusters of an import test: a source that accepts physical
// replication over its Unix socket, with orvik_standin_proxy in front of it
// (REL_OIDS and FROM_LSN taken out of BASE_BACKUP, faults on request), and a
// target whose partial_import reaches the source through the proxy.
// Everything is stopped and removed when the object goes.
class ImportPair {
 public:
  explicit ImportPair(ImportPairOptions options = {});
  ImportPair(const ImportPair&) = delete;
  ImportPair& operator=(const ImportPair&) = delete;

  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  ExtensionCluster& source() { return *source_; }
  ExtensionCluster& target() { return *target_; }
  BackupProxy& proxy() { return *proxy_; }

  // partial_import's connection string: the source's database through the proxy.
  std::string import_conninfo(const std::string& dbname = "orvik",
                              const std::string& user = ExtensionCluster::superuser()) const;
  // "SELECT partial_import('<import conninfo>', ARRAY[...]::pg_catalog.text[])", every name quoted.
  std::string import_statement(const std::vector<std::string>& tables, const std::string& dbname = "orvik",
                               const std::string& user = ExtensionCluster::superuser()) const;

  // Flushes the source's buffers, so that its files are what a backup sends.
  testsupport::QueryResult checkpoint_source();
  // What the source's version() answers in new sessions of dbname; "" gives the default back.
  testsupport::QueryResult set_source_version(const std::string& answer, const std::string& dbname = "orvik");
  // The calls of PartialLogUpdate on the target, in order.
  std::vector<HandOver> hand_overs() const;

  // A tablespace on one of the clusters, in a new directory that the test user
  // owns and that outlives the clusters; its OID.
  std::expected<std::uint32_t, std::string> create_tablespace(ExtensionCluster& cluster, const std::string& name);

 private:
  std::vector<std::unique_ptr<testsupport::TempDir>> tablespace_dirs_;
  std::unique_ptr<ExtensionCluster> source_;
  std::unique_ptr<ExtensionCluster> target_;
  std::unique_ptr<BackupProxy> proxy_;
  std::string failure_;
};

}  // namespace extension_tests
