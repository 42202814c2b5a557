/*
 * Builds the client's error values and the text each one shows. Each factory sets the kind and at
 * most one kind-specific field (a position, a column name or the server's report), sometimes with
 * a cause text. kind_text turns the kind and that field into a phrase, and to_string adds ": " and
 * the cause when there is one. A Db error keeps the server's report twice: as its cause text and
 * as a shared report that as_db_error returns.
 */
#include "pg-client-additions/vantar/error.h"

namespace vantar::error {

// Detail comes before hint, and each is left out when absent: severity "ERROR", message "x" and
// hint "y" give "ERROR: x\nHINT: y".
std::string DbError::to_string() const {
  std::string text = severity + ": " + message;
  if (detail) text += "\nDETAIL: " + *detail;
  if (hint) text += "\nHINT: " + *hint;
  return text;
}

// There is no cause, so position 3 shows only "error serializing parameter 3".
Error Error::to_sql(std::size_t position) {
  Error e(Kind::ToSql);
  e.position_ = position;
  return e;
}

Error Error::from_sql(std::size_t position, std::string cause) {
  Error e(Kind::FromSql, std::move(cause));
  e.position_ = position;
  return e;
}

Error Error::column(std::string name) {
  Error e(Kind::Column);
  e.column_ = std::move(name);
  return e;
}

Error Error::db(DbError report) {
  // The report's text becomes the cause, so this shows as "db error: ERROR: ...". The report is
  // held as shared const, so copies of the Error share one report.
  Error e(Kind::Db, report.to_string());
  e.db_ = std::make_shared<const DbError>(std::move(report));
  return e;
}

Error Error::parse_int(const orvikx::pure::parse_int::ParseIntError& cause) {
  return Error(Kind::Parse, cause.to_string());
}

std::string Error::kind_text() const {
  switch (kind_) {
    case Kind::Io: return "error communicating with the server";
    case Kind::UnexpectedMessage: return "unexpected message from server";
    case Kind::Tls: return "error performing TLS handshake";
    case Kind::ToSql: return "error serializing parameter " + std::to_string(position_);
    case Kind::FromSql: return "error deserializing column " + std::to_string(position_);
    case Kind::Column: return "invalid column `" + column_ + "`";
    case Kind::Closed: return "connection closed";
    case Kind::Db: return "db error";
    case Kind::Parse: return "error parsing response from server";
    case Kind::Encode: return "error encoding message to server";
    case Kind::Authentication: return "authentication error";
    case Kind::ConfigParse: return "invalid connection string";
    case Kind::Config: return "invalid configuration";
    case Kind::RowCount: return "query returned an unexpected number of rows";
    case Kind::Connect: return "error connecting to server";
    case Kind::ReplicaParameterOff:
      return "Cannot connect to the server using replication protocol due to invalid request "
             "configuration";
    case Kind::UnexpectedServerResponse: return "Unexpected server response";
    case Kind::ReadyForQueryError: return "ReadyForQuery message returned with an error status 'E'";
    case Kind::Timeout: return "timeout waiting for server";
  }
  // Reached only for a value outside the enumerators, which shows Io's text.
  return "error communicating with the server";
}

std::string Error::to_string() const {
  if (!cause_) return kind_text();
  return kind_text() + ": " + *cause_;
}

}  // namespace vantar::error
