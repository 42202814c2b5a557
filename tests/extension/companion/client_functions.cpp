// SQL functions that drive the protocol client from inside a backend:
// connecting under the rules for connection strings, the simple-query
// stream, a base backup over a replication connection, and the catalog
// reader over a client connection.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/config.h"
#include "pg-client-additions/vantar/replication_client.h"
#include "relgraft/lib/server_waiter.h"
#include "relgraft/pgt_describer/client_connection.h"
#include "relgraft/pgt_describer/reader.h"
#include "relgraft/pgt_describer/script.h"
#include "relgraft/pgt_describer/statements.h"
#include "server-bindings/bindings/superuser.h"
#include "server-bindings/pure/overloaded.h"
#include "tests/extension/companion/sql_function.h"

namespace {

using namespace companion;
using orvikx::pure::overloaded;
namespace msg = vantar::simple_query_messages;
namespace pgt = relgraft::pgt_describer;
namespace rc = vantar::replication_client;

// Bound every stream read here, whatever the server sends: a backup is
// counted, not kept; other answers are kept line by line.
constexpr int kMaxItems = 1'000'000;
constexpr int kMaxLines = 10'000;

// Connects as the extension must: a caller who is not a superuser needs the
// password of the string, and uses it.
vantar::Client connect(const std::string& conninfo, relgraft::ServerWaiter& waiter) {
  auto config = vantar::config::Config::parse(conninfo);
  if (!config) fail(errors::Connect{config.error()});
  const vantar::config::Policy policy{.require_password = !orvikx::bindings::superuser::is_superuser()};
  auto client = config->connect(waiter, policy);
  if (!client) fail(errors::Connect{client.error()});
  return std::move(*client);
}

// The same as a replication connection, with the replication setting given
// apart from the string (none: the string's own, which is off).
vantar::Client connect_replication(const std::string& conninfo, relgraft::ServerWaiter& waiter,
                                   const std::optional<std::string>& replication) {
  auto config = vantar::config::Config::parse(conninfo);
  if (!config) fail(errors::Connect{config.error()});
  if (replication) {
    auto setting = vantar::config::ReplicationParameter::from_str(*replication);
    if (!setting) fail(errors::Connect{setting.error()});
    config->replication(*setting);
  }
  const vantar::config::Policy policy{.require_password = !orvikx::bindings::superuser::is_superuser()};
  auto client = config->connect_replication(waiter, policy);
  if (!client) fail(errors::Connect{client.error()});
  return std::move(*client);
}


std::string optional_text(const std::optional<std::string>& value) { return value ? "'" + *value + "'" : "NULL"; }

template <class T>
std::string optional_number(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "NULL";
}

std::string copy_body(const msg::CopyResponseBody& body) {
  return "format " + std::to_string(body.format) + ", " + std::to_string(body.columns) + " columns";
}

// One line an item.
std::string render(const vantar::SimpleQueryMessage& item) {
  return std::visit(
      overloaded{
          [](const msg::Row& r) {
            std::string line = "Row";
            for (std::size_t i = 0; i < r.row.len(); ++i)
              line += " " + r.row.columns()[i] + "=" + optional_text(r.row.get(i));
            return line;
          },
          [](const msg::CommandComplete& c) { return "CommandComplete " + std::to_string(c.rows); },
          [](const msg::CopyData& d) { return "CopyData " + d.data; },
          [](const msg::CopyOutResponse& c) { return "CopyOutResponse " + copy_body(c.body); },
          [](const msg::CopyDone&) { return std::string("CopyDone"); },
          [](const msg::CopyBothResponse& c) { return "CopyBothResponse " + copy_body(c.body); },
          [](const msg::ReadyForQuery& r) { return "ReadyForQuery " + std::string(1, r.status); },
      },
      item);
}

// rt_connect(conninfo text) RETURNS text: the server version a connection reports.
Datum connect_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  const std::string conninfo = text_arg(f, 0);
  std::string result;
  {
    relgraft::ServerWaiter waiter;
    vantar::Client client = connect(conninfo, waiter);
    auto version = client.connection().server_version();
    result = version ? "server_version " + std::to_string(*version) : "error: " + version.error().to_string();
  }
  return text_result(result);
}

// rt_client_query(conninfo text, sql text) RETURNS text: every item of the
// simple-query stream, one a line, errors included, up to the request after
// ReadyForQuery.
Datum client_query_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  const std::string conninfo = text_arg(f, 0);
  const std::string sql = text_arg(f, 1);
  std::string result;
  {
    relgraft::ServerWaiter waiter;
    vantar::Client client = connect(conninfo, waiter);
    auto stream = client.simple_query_raw(sql);
    if (!stream) fail(errors::Client{stream.error()});
    bool ready = false;
    for (int i = 0; i < kMaxLines; ++i) {
      auto item = stream->next();
      if (!item) {
        result += "error: " + item.error().to_string() + "\n";
        if (ready || item.error().kind() == vantar::error::Kind::Closed) break;
        continue;
      }
      result += render(*item) + "\n";
      ready = std::holds_alternative<msg::ReadyForQuery>(*item);
    }
  }
  return text_result(result);
}

// rt_base_backup(conninfo text, rel_oids text, replication text) RETURNS
// text: the items of a base backup over a connection with that replication
// setting, one a line; copy data is counted, not kept.
Datum base_backup_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  const std::string conninfo = text_arg(f, 0);
  const std::optional<std::string> rel_oids = optional_text_arg(f, 1);
  const std::optional<std::string> replication = optional_text_arg(f, 2);

  std::string result;
  {
    relgraft::ServerWaiter waiter;
    vantar::Client client = connect_replication(conninfo, waiter, replication);
    auto version = client.connection().server_version();
    if (!version) fail(errors::InvalidServerVersion{});
    result = "server_version " + std::to_string(*version) + "\n";
    rc::ReplicationClient replication(std::move(client));
    rc::BaseBackupOptionsExt options;
    options.options.label = "rt_base_backup";
    options.rel_oids = rel_oids;
    auto stream = replication.base_backup_for_server_version(options, *version);
    if (!stream) fail(errors::Client{stream.error()});
    std::uint64_t pieces = 0;
    std::uint64_t bytes = 0;
    const auto flush_data = [&] {
      if (pieces) result += "CopyData " + std::to_string(pieces) + " pieces " + std::to_string(bytes) + " bytes\n";
      pieces = bytes = 0;
    };
    for (int i = 0; i < kMaxItems; ++i) {
      auto item = stream->next();
      if (!item) {
        flush_data();
        result += "error: " + item.error().to_string() + "\n";
        break;
      }
      if (!*item) {
        flush_data();
        result += "end\n";
        break;
      }
      if (auto* data = std::get_if<rc::responses::CopyData>(&**item)) {
        ++pieces;
        bytes += data->data.size();
        continue;
      }
      flush_data();
      result += std::visit(
          overloaded{
              [](const rc::responses::BaseBackupInfo& b) {
                return "BaseBackupInfo " + b.info.wal() + " tli " + std::to_string(b.info.timeline_id());
              },
              [](const rc::responses::TablespaceInfo& t) {
                return "TablespaceInfo spcoid " + optional_number(t.info.spcoid) + " spclocation " +
                       optional_text(t.info.spclocation) + " size " + optional_number(t.info.size);
              },
              [](const rc::responses::CommandComplete& c) { return "CommandComplete " + std::to_string(c.rows); },
              [](const rc::responses::CopyOutResponse& c) { return "CopyOutResponse " + copy_body(c.body); },
              [](const rc::responses::CopyDone&) { return std::string("CopyDone"); },
              [](const rc::responses::CopyData&) { return std::string(); },
          },
          **item);
      result += "\n";
    }
  }
  return text_result(result);
}

// Runs one statement and reads it to its end.
void run_to_end(vantar::Client& client, const std::string& sql) {
  auto stream = client.simple_query_raw(sql);
  if (!stream) fail(errors::Client{stream.error()});
  for (int i = 0; i < kMaxItems; ++i) {
    auto item = stream->next();
    if (!item) fail(errors::Client{item.error()});
    if (std::holds_alternative<msg::ReadyForQuery>(*item)) return;
  }
}

std::expected<std::string, relgraft::Error> remote_script(vantar::Client& client, std::uint32_t oid) {
  pgt::ClientConnection conn(client);
  PGT_TRY(const pgt::TableInfo relation, pgt::fill_table_meta(conn, oid, pgt::kComponentsAll));
  PGT_TRY(const pgt::ReservedWords reserved, pgt::get_reserved_words(conn));
  return pgt::render_table_script(conn, relation, reserved);
}

// rt_remote_table_script(conninfo text, relation oid) RETURNS text: the table
// script of a relation of the remote database, read over a client connection
// whose search_path and output settings are pinned as table_script pins the
// local ones.
Datum remote_table_script_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  const std::string conninfo = text_arg(f, 0);
  auto oid_arg = f.get_n_arg(1);
  if (!oid_arg || !*oid_arg) orvik_panic_handler::panic("no relation");
  const auto oid = static_cast<std::uint32_t>(**oid_arg & 0xFFFFFFFFu);
  std::string result;
  {
    relgraft::ServerWaiter waiter;
    vantar::Client client = connect(conninfo, waiter);
    run_to_end(client, relgraft::pgt_describer::statements::pin_session_settings());
    auto script = remote_script(client, oid);
    if (!script) fail(script.error());
    result = std::move(*script);
  }
  return text_result(result);
}

}  // namespace

RT_FUNCTION(rt_connect, connect_body)
RT_FUNCTION(rt_client_query, client_query_body)
RT_FUNCTION(rt_base_backup, base_backup_body)
RT_FUNCTION(rt_remote_table_script, remote_table_script_body)
