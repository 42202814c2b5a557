/*
 * Decodes column values of binary-format libpq results into C++ values. Each typed getter hands
 * read three things: whether the column's type is accepted, a name for error messages, and a
 * decoder. read calls raw, which checks the index, then the type, then NULL, and returns the
 * bytes. A decoding failure becomes a FromSql error carrying the column index. Non-optional
 * getters wrap the optional ones with required, which turns NULL into an error. Reader consumes
 * big-endian values from the front of a byte view, and array_of walks the binary array layout with
 * it.
 */
#include "pg-client-additions/vantar/row.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "pg-client-additions/vantar/type_oids.h"
#include "server-bindings/pure/utf8.h"

namespace vantar::row {

namespace {

// The one text used both for NULL in a non-optional getter and for a NULL array element.
constexpr const char* kWasNull = "a Postgres value was `NULL`";

// Big-endian reading of the binary format.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  template <class T>
  std::optional<T> take() {
    // A short buffer gives nullopt and consumes nothing.
    if (bytes_.size() < sizeof(T)) return std::nullopt;
    // Bytes are collected in the unsigned type and then cast. For int16, bytes 01 02 give 258 and
    // FF FF give -1.
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      value = static_cast<std::make_unsigned_t<T>>((value << 8) | static_cast<unsigned char>(bytes_[i]));
    bytes_.remove_prefix(sizeof(T));
    return static_cast<T>(value);
  }
  // The returned view points into the same buffer, so it lives only as long as that buffer.
  std::optional<std::string_view> take_bytes(std::size_t n) {
    if (bytes_.size() < n) return std::nullopt;
    std::string_view out = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return out;
  }

 private:
  std::string_view bytes_;
};

template <class T>
  requires std::is_integral_v<T>
std::expected<T, std::string> whole_integer(std::string_view bytes) {
  Reader reader(bytes);
  auto value = reader.take<T>();
  // The width must match exactly: 3 bytes read as int16 fail with "invalid binary value of 3
  // bytes".
  if (!value || !reader.empty())
    return std::unexpected("invalid binary value of " + std::to_string(bytes.size()) + " bytes");
  return *value;
}

std::expected<std::string_view, std::string> utf8_text(std::string_view bytes) {
  auto text = orvikx::pure::utf8::validate(bytes);
  if (!text) return std::unexpected(text.error().to_string());
  return *text;
}

// A one-dimensional array (or an empty one) of the element type, elements
// decoded by `element`.
template <class T, class F>
std::expected<std::vector<T>, std::string> array_of(std::string_view bytes, std::uint32_t element_type, F element) {
  Reader reader(bytes);
  // The header holds the dimension count, flags and element type oid; for each dimension it then
  // holds a count and a lower bound.
  auto dims = reader.take<std::int32_t>();
  auto flags = reader.take<std::int32_t>();
  auto type = reader.take<std::uint32_t>();
  if (!dims || !flags || !type) return std::unexpected(std::string("invalid binary array"));
  // The element type must match exactly, e.g. a varchar[] column must carry varchar elements.
  if (*type != element_type) return std::unexpected("array elements of type oid " + std::to_string(*type));
  std::vector<T> out;
  // Zero dimensions means an empty array.
  if (*dims == 0) return out;
  if (*dims != 1) return std::unexpected("an array of " + std::to_string(*dims) + " dimensions");
  auto count = reader.take<std::int32_t>();
  auto lower = reader.take<std::int32_t>();
  if (!count || !lower || *count < 0) return std::unexpected(std::string("invalid binary array"));
  // The reservation is capped at 4096, so a large count in a short buffer cannot force a large
  // allocation; the vector still grows past the cap when real elements follow.
  out.reserve(static_cast<std::size_t>(std::min(*count, 4096)));
  for (std::int32_t i = 0; i < *count; ++i) {
    auto length = reader.take<std::int32_t>();
    if (!length) return std::unexpected(std::string("invalid binary array"));
    // A length of -1 marks a NULL element, which is not allowed here.
    if (*length < 0) return std::unexpected(std::string(kWasNull));
    auto value = reader.take_bytes(static_cast<std::size_t>(*length));
    if (!value) return std::unexpected(std::string("invalid binary array"));
    auto decoded = element(*value);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // T(...) converts the decoded value, e.g. a string_view element into an owned std::string for
    // text arrays.
    out.push_back(T(*decoded));
  }
  // Bytes left over after the last element make the whole array invalid.
  if (!reader.empty()) return std::unexpected(std::string("invalid binary array"));
  return out;
}

bool is_text_type(std::uint32_t oid) {
  return oid == types::kText || oid == types::kVarchar || oid == types::kBpchar || oid == types::kName;
}

bool is_text_array(std::uint32_t oid) {
  return oid == types::kTextArray || oid == types::kVarcharArray || oid == types::kBpcharArray ||
         oid == types::kNameArray;
}

// Only called after is_text_array has passed; text[] falls to the default.
std::uint32_t text_element_of(std::uint32_t array) {
  switch (array) {
    case types::kVarcharArray: return types::kVarchar;
    case types::kBpcharArray: return types::kBpchar;
    case types::kNameArray: return types::kName;
    default: return types::kText;
  }
}

}  // namespace

// With duplicate names, the earliest column wins.
std::optional<std::size_t> SimpleQueryRow::index_of(std::string_view name) const {
  const auto& names = *columns_;
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

bool Row::is_null(std::size_t idx) const {
  return PQgetisnull(result_.get(), row_, static_cast<int>(idx)) != 0;
}

std::expected<std::optional<std::string_view>, Error> Row::raw(std::size_t idx, bool accepted,
                                                              const char* wanted) const {
  // Checks run in order: index, then type, then NULL. So a NULL in a column of the wrong type is
  // still an error.
  if (idx >= columns_->size()) return std::unexpected(Error::from_sql(idx, "no such column"));
  if (!accepted)
    return std::unexpected(Error::from_sql(idx, "cannot read a value of the Postgres type `" +
                                                    types::name((*columns_)[idx].type_oid) + "` as " + wanted));
  if (is_null(idx)) return std::optional<std::string_view>();
  const int column = static_cast<int>(idx);
  // PQgetlength gives the byte length, because binary values may hold zero bytes. The view is
  // valid while result_ holds the result.
  return std::optional<std::string_view>(std::string_view(
      PQgetvalue(result_.get(), row_, column), static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))));
}

template <class T, class F>
std::expected<std::optional<T>, Error> Row::read(std::size_t idx, bool accepted, const char* wanted,
                                                 F decode) const {
  auto bytes = raw(idx, accepted, wanted);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // NULL gives an empty optional without calling decode.
  if (!*bytes) return std::optional<T>();
  auto value = decode(**bytes);
  // The decoder's text becomes the cause, e.g. "error deserializing column 2: invalid binary value
  // of 3 bytes".
  if (!value) return std::unexpected(Error::from_sql(idx, std::move(value.error())));
  return std::optional<T>(T(std::move(*value)));
}

std::uint32_t Row::type_of(std::size_t idx) const {
  // An index out of range gives 0, which fails every type check; raw still reports "no such
  // column" first.
  return idx < columns_->size() ? (*columns_)[idx].type_oid : 0;
}

std::expected<std::optional<bool>, Error> Row::get_opt_bool(std::size_t idx) const {
  return read<bool>(idx, type_of(idx) == types::kBool, "bool",
                    [](std::string_view b) -> std::expected<bool, std::string> {
                      // Any nonzero byte reads as true.
                      auto byte = whole_integer<std::uint8_t>(b);
                      if (!byte) return std::unexpected(std::move(byte.error()));
                      return *byte != 0;
                    });
}
std::expected<std::optional<char>, Error> Row::get_opt_char(std::size_t idx) const {
  return read<char>(idx, type_of(idx) == types::kChar, "a one-byte character",
                    [](std::string_view b) { return whole_integer<char>(b); });
}
std::expected<std::optional<std::int16_t>, Error> Row::get_opt_i16(std::size_t idx) const {
  return read<std::int16_t>(idx, type_of(idx) == types::kInt2, "a 16-bit integer", whole_integer<std::int16_t>);
}
std::expected<std::optional<std::int32_t>, Error> Row::get_opt_i32(std::size_t idx) const {
  return read<std::int32_t>(idx, type_of(idx) == types::kInt4, "a 32-bit integer", whole_integer<std::int32_t>);
}
std::expected<std::optional<std::int64_t>, Error> Row::get_opt_i64(std::size_t idx) const {
  return read<std::int64_t>(idx, type_of(idx) == types::kInt8, "a 64-bit integer", whole_integer<std::int64_t>);
}
std::expected<std::optional<std::uint32_t>, Error> Row::get_opt_oid(std::size_t idx) const {
  return read<std::uint32_t>(idx, type_of(idx) == types::kOid, "an OID", whole_integer<std::uint32_t>);
}
std::expected<std::optional<std::string_view>, Error> Row::get_opt_text(std::size_t idx) const {
  return read<std::string_view>(idx, is_text_type(type_of(idx)), "a text", utf8_text);
}
std::expected<std::optional<std::vector<std::int16_t>>, Error> Row::get_opt_i16_array(std::size_t idx) const {
  const std::uint32_t type = type_of(idx);
  // int2vector is accepted along with int2[]; both must carry int2 elements.
  return read<std::vector<std::int16_t>>(idx, type == types::kInt2Array || type == types::kInt2Vector,
                                         "a list of 16-bit integers", [](std::string_view b) {
                                           return array_of<std::int16_t>(b, types::kInt2, whole_integer<std::int16_t>);
                                         });
}
std::expected<std::optional<std::vector<std::int32_t>>, Error> Row::get_opt_i32_array(std::size_t idx) const {
  return read<std::vector<std::int32_t>>(idx, type_of(idx) == types::kInt4Array, "a list of 32-bit integers",
                                         [](std::string_view b) {
                                           return array_of<std::int32_t>(b, types::kInt4, whole_integer<std::int32_t>);
                                         });
}
std::expected<std::optional<std::vector<std::string>>, Error> Row::get_opt_text_array(std::size_t idx) const {
  const std::uint32_t type = type_of(idx);
  // The column's type is captured, so the elements are checked against it, e.g. a name[] column
  // needs name elements.
  return read<std::vector<std::string>>(idx, is_text_array(type), "a list of texts", [type](std::string_view b) {
    return array_of<std::string>(b, text_element_of(type), utf8_text);
  });
}

namespace {

// A non-optional getter: NULL is a decoding failure of the column.
template <class T>
std::expected<T, Error> required(std::size_t idx, std::expected<std::optional<T>, Error> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  // An empty optional here means the column was NULL.
  if (!*value) return std::unexpected(Error::from_sql(idx, kWasNull));
  return std::move(**value);
}

}  // namespace

std::expected<bool, Error> Row::get_bool(std::size_t idx) const { return required(idx, get_opt_bool(idx)); }
std::expected<char, Error> Row::get_char(std::size_t idx) const { return required(idx, get_opt_char(idx)); }
std::expected<std::int16_t, Error> Row::get_i16(std::size_t idx) const { return required(idx, get_opt_i16(idx)); }
std::expected<std::int32_t, Error> Row::get_i32(std::size_t idx) const { return required(idx, get_opt_i32(idx)); }
std::expected<std::int64_t, Error> Row::get_i64(std::size_t idx) const { return required(idx, get_opt_i64(idx)); }
std::expected<std::uint32_t, Error> Row::get_oid(std::size_t idx) const { return required(idx, get_opt_oid(idx)); }
// The returned view borrows from the result, like get_opt_text.
std::expected<std::string_view, Error> Row::get_text(std::size_t idx) const {
  return required(idx, get_opt_text(idx));
}
std::expected<std::vector<std::int16_t>, Error> Row::get_i16_array(std::size_t idx) const {
  return required(idx, get_opt_i16_array(idx));
}
std::expected<std::vector<std::int32_t>, Error> Row::get_i32_array(std::size_t idx) const {
  return required(idx, get_opt_i32_array(idx));
}
std::expected<std::vector<std::string>, Error> Row::get_text_array(std::size_t idx) const {
  return required(idx, get_opt_text_array(idx));
}

}  // namespace vantar::row
