#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "pg-client-additions/vantar/error.h"
#include "relgraft/lib/io_error.h"
#include "server-bindings/pure/encoding.h"
#include "server-bindings/pure/page.h"
#include "server-bindings/pure/parse_int.h"
#include "spi/error.h"

namespace relgraft {

namespace errors {
struct Client {
  vantar::Error error;
};
struct Connect {
  vantar::Error error;
};
struct LsnParse {
  orvikx::pure::page::ParseLsnError error;
};
struct FileSizeParse {
  IoError error;
};
struct Unpack {
  IoError error;
};
struct Io {
  IoError error;
};
struct IntParse {
  orvikx::pure::parse_int::ParseIntError error;
};
struct Spi {
  orvik_spi::error::Error error;
};
struct MissingDatabaseOid {};
struct MissingDefaultTablespaceOid {};
struct NoFreeMemory {};
struct MissingValue {
  std::string name;
};
struct MissingColumn {
  std::string name;
};
struct InvalidDataStream {};
struct UnknownStreamPrefix {
  std::uint8_t prefix;
};
struct InvalidArchiveName {};
struct InvalidSpcLocation {};
struct Custom {
  std::string text;
  // The report's detail, as it is; none when empty.
  std::string detail;
};
struct InvalidServerVersion {};
// A text that could not go between the database's encoding and UTF-8.
struct TextConversion {
  orvikx::pure::encoding::ConversionError error;
  // Where the text was, as " on the source"; empty for this server.
  std::string where;
};
}  // namespace errors

// The one error type of the extension's features.
class Error {
 public:
  using Variant =
      std::variant<errors::Client, errors::Connect, errors::LsnParse, errors::FileSizeParse, errors::Unpack,
                   errors::Io, errors::IntParse, errors::Spi, errors::MissingDatabaseOid,
                   errors::MissingDefaultTablespaceOid, errors::NoFreeMemory, errors::MissingValue,
                   errors::MissingColumn, errors::InvalidDataStream, errors::UnknownStreamPrefix,
                   errors::InvalidArchiveName, errors::InvalidSpcLocation, errors::Custom,
                   errors::InvalidServerVersion, errors::TextConversion>;

  template <typename T>
  Error(T v) : v_(std::move(v)) {}

  const Variant& value() const { return v_; }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(v_); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&v_); }

  // The user-facing text of the variant.
  std::string to_string() const;

 private:
  Variant v_;
};

// A text conversion error as a refusal that names what it was met in
// ("Table public.t cannot be imported"); any other error as it is.
Error naming_subject(Error error, const std::string& subject);

}  // namespace relgraft
