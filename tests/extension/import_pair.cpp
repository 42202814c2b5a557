/*
 * Builds the two clusters an import test needs and the helpers that act on them. The constructor
 * starts the source, then the target, then a proxy in front of the source's socket, stopping at
 * the first that fails; its reason goes into failure_, so ready() turns false and the members not
 * yet made stay null. Import connection strings come from the proxy, and the other helpers run
 * single statements on a named database, "orvik" by default.
 */
#include "import_pair.h"

namespace extension_tests {

namespace {

// A backup's own checkpoint is spread over the checkpoint interval unless this
// is 0; tests then wait seconds for nothing.
const char* const kSourceSettings[] = {"checkpoint_completion_target = 0", "wal_level = replica",
                                       "max_wal_senders = 10"};

testsupport::QueryResult run(ExtensionCluster& cluster, const std::string& sql, const std::string& dbname = "orvik") {
  return cluster.connect(dbname)->query(sql, kQueryTimeout);
}

}  // namespace

ImportPair::ImportPair(ImportPairOptions options) {
  // Inserting each at the front puts these three ahead of the caller's own settings, in reverse
  // order.
  for (const char* s : kSourceSettings) options.source.settings.insert(options.source.settings.begin(), s);
  source_ = std::make_unique<ExtensionCluster>(options.source);
  if (!source_->ready()) {
    failure_ = "source: " + source_->failure();
    return;
  }
  target_ = std::make_unique<ExtensionCluster>(options.target);
  if (!target_->ready()) {
    failure_ = "target: " + target_->failure();
    return;
  }
  // The proxy is built even when it fails, so proxy() still points at it and failure_ tells why.
  proxy_ = std::make_unique<BackupProxy>(source_->socket_dir(), source_->conninfo());
  if (!proxy_->ready()) failure_ = "proxy: " + proxy_->failure();
}

std::string ImportPair::import_conninfo(const std::string& dbname, const std::string& user) const {
  return proxy_->conninfo(user, dbname);
}

std::string ImportPair::import_statement(const std::vector<std::string>& tables, const std::string& dbname,
                                         const std::string& user) const {
  std::string array;
  // Names are joined with ", " and no separator before the first: two tables give two quoted names
  // and one comma.
  for (const auto& t : tables) array += (array.empty() ? "" : ", ") + quote_literal(t);
  return "SELECT partial_import(" + quote_literal(import_conninfo(dbname, user)) + ", ARRAY[" + array +
         "]::pg_catalog.text[])";
}

testsupport::QueryResult ImportPair::checkpoint_source() { return run(*source_, "CHECKPOINT"); }

testsupport::QueryResult ImportPair::set_source_version(const std::string& answer, const std::string& dbname) {
  const std::string db = "\"" + dbname + "\"";
  // An empty answer resets the database setting rather than storing "".
  if (answer.empty()) return run(*source_, "ALTER DATABASE " + db + " RESET orvik_standin.version");
  return run(*source_, "ALTER DATABASE " + db + " SET orvik_standin.version = " + quote_literal(answer));
}

std::vector<HandOver> ImportPair::hand_overs() const { return read_hand_overs(target_->data_dir()); }

std::expected<std::uint32_t, std::string> ImportPair::create_tablespace(ExtensionCluster& cluster,
                                                                        const std::string& name) {
  // tablespace_dirs_ is declared before the clusters, so it is destroyed after them and the
  // directory outlives both.
  auto& dir = tablespace_dirs_.emplace_back(std::make_unique<testsupport::TempDir>("orvik-tblspc"));
  auto r = run(cluster, "CREATE TABLESPACE \"" + name + "\" LOCATION " + quote_literal(dir->path().string()));
  if (!r.ok) return std::unexpected(r.error);
  r = run(cluster, "SELECT oid FROM pg_catalog.pg_tablespace WHERE spcname = " + quote_literal(name));
  if (!r.ok || r.rows.empty()) return std::unexpected("tablespace " + name + " not found: " + r.error);
  // The OID arrives as text; std::stoul throws if it is not a number.
  return static_cast<std::uint32_t>(std::stoul(r.scalar()));
}

}  // namespace extension_tests
