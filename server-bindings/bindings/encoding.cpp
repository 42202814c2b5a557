#include "server-bindings/bindings/encoding.h"

#include <algorithm>
#include <cstring>

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"
#include "server-bindings/pure/utf8.h"

namespace orvikx::bindings::encoding {

namespace pe = pure::encoding;

namespace {

// Large enough that a text rarely needs a second piece, small enough that
// the worst-case output of one fits an int.
constexpr std::size_t kPieceSize = std::size_t{1} << 24;

std::string name_of(int encoding) { return pg_encoding_to_char(encoding); }

// One step of the server's conversion `proc`, told not to raise: it stops
// before what it cannot convert.
pe::Step step_of(Oid proc, int from, int to, std::string_view piece) {
  // The server wants room for the worst growth of every byte, and the terminator.
  std::string out(piece.size() * MAX_CONVERSION_GROWTH + MAX_CONVERSION_INPUT_LENGTH, '\0');
  auto* src = reinterpret_cast<unsigned char*>(const_cast<char*>(piece.data()));
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const int src_len = static_cast<int>(piece.size());
  const int dst_len = static_cast<int>(out.size());
  const int consumed = guard::call([&]() noexcept {
    return pg_do_encoding_conversion_buf(proc, from, to, src, src_len, dst, dst_len, true);
  });
  out.resize(std::strlen(out.c_str()));
  pe::Step step{std::move(out), static_cast<std::size_t>(std::max(consumed, 0)), 0};
  if (step.consumed < piece.size()) {
    const char* at = piece.data() + step.consumed;
    const std::size_t left = piece.size() - step.consumed;
    // The length that the lead byte gives, which is all this reads.
    step.stuck = static_cast<std::size_t>(guard::call([&]() noexcept { return pg_encoding_mblen(from, at); }));
    step.stuck = std::clamp<std::size_t>(step.stuck, 1, left);
  }
  return step;
}

// The server's own conversion between two encodings, the default one in
// pg_catalog: a default conversion made in a schema that the caller's
// search_path puts first never stands in for it. None when the server has
// none, or outside a transaction, where its catalog cannot be read (a report
// as the backend exits).
std::optional<pe::Converter> converter(int from, int to) {
  if (!IsTransactionState()) return std::nullopt;
  const Oid proc =
      guard::call([&]() noexcept { return FindDefaultConversion(PG_CATALOG_NAMESPACE, from, to); });
  if (!OidIsValid(proc)) return std::nullopt;
  return pe::Converter([proc, from, to](std::string_view piece) { return step_of(proc, from, to, piece); });
}

std::expected<std::string, ConversionError> convert(std::string_view text, int from, int to) {
  auto step = converter(from, to);
  if (!step) return std::unexpected(ConversionError{ConversionError::Kind::NoConversion, name_of(from), name_of(to), ""});
  auto converted = pe::convert(text, *step, kPieceSize);
  if (!converted)
    return std::unexpected(ConversionError{ConversionError::Kind::Untranslatable, name_of(from), name_of(to),
                                           pe::byte_sequence(converted.error().sequence)});
  return std::move(*converted);
}

}  // namespace

bool database_converts_text() {
  const int database = GetDatabaseEncoding();
  return database != PG_UTF8 && database != PG_SQL_ASCII;
}

std::expected<std::string, ConversionError> from_database(std::string_view text) {
  const int database = GetDatabaseEncoding();
  if (database == PG_UTF8) return pure::utf8::to_string_lossy(text);
  if (pe::is_ascii(text)) return std::string(text);
  if (database == PG_SQL_ASCII) {
    auto valid = pure::utf8::validate(text);
    if (valid) return std::string(text);
    // The bytes that the server shows in its own error: as many as the first one announces.
    const std::string_view rest = text.substr(valid.error().valid_up_to);
    const int announced = pg_utf_mblen(reinterpret_cast<const unsigned char*>(rest.data()));
    const std::size_t length = std::clamp<std::size_t>(static_cast<std::size_t>(announced), 1, rest.size());
    return std::unexpected(ConversionError{ConversionError::Kind::Invalid, name_of(database), name_of(PG_UTF8),
                                           pe::byte_sequence(rest.substr(0, length))});
  }
  return convert(text, database, PG_UTF8);
}

std::expected<std::string, ConversionError> to_database(std::string text) {
  const int database = GetDatabaseEncoding();
  if (database == PG_UTF8 || database == PG_SQL_ASCII || pe::is_ascii(text)) return text;
  return convert(text, PG_UTF8, database);
}

std::string to_database_for_report(std::string text) {
  const int database = GetDatabaseEncoding();
  if (database == PG_UTF8 || database == PG_SQL_ASCII || pe::is_ascii(text)) return text;
  auto step = converter(PG_UTF8, database);
  // Without a conversion only ASCII goes out as it is.
  if (!step) step = pe::Converter(pe::ascii_step);
  // Texts that the C library and libpq translate come in the locale's
  // encoding, which is the database's.
  const pe::TargetCharacter target = [database](std::string_view bytes) -> std::size_t {
    const int length = guard::call([&]() noexcept {
      return pg_encoding_verifymbchar(database, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 16)));
    });
    return length > 0 ? static_cast<std::size_t>(length) : 0;
  };
  return pe::convert_for_report(text, *step, kPieceSize, target);
}

}  // namespace orvikx::bindings::encoding
