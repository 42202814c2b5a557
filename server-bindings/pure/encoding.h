#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

// Text between the database's encoding and UTF-8, which the extension works
// in. The conversion itself is the server's; this is how a text goes through
// it piece by piece, and what is said when a character does not.
namespace orvikx::pure::encoding {

// A character that could not be converted.
struct ConversionError {
  enum class Kind {
    // Not a character of the encoding it came in (bytes of a SQL_ASCII
    // database that are not UTF-8).
    Invalid,
    // A character that the target encoding lacks.
    Untranslatable,
    // The server has no conversion between the two.
    NoConversion,
  };
  Kind kind = Kind::Untranslatable;
  // The encodings, as the server names them.
  std::string from;
  std::string to;
  // The bytes of the character, as "0xe9" or "0xd0 0x96".
  std::string sequence;

  // The server's own wording for each kind, such as
  // character with byte sequence 0xd0 0x96 in encoding "UTF8" has no equivalent in encoding "LATIN1"
  std::string to_string() const;
  bool operator==(const ConversionError&) const = default;
};

// "0xd0 0x96"
std::string byte_sequence(std::string_view bytes);

bool is_ascii(std::string_view text) noexcept;

// What one step of a converter made of the start of a piece: the converted
// text of its first `consumed` bytes. A step stops before a character that it
// cannot convert, or that the piece cuts off; `stuck` is then the length of
// that character in the piece (at least 1).
struct Step {
  std::string converted;
  std::size_t consumed = 0;
  std::size_t stuck = 0;
};
using Converter = std::function<Step(std::string_view piece)>;

// A step that takes the ASCII at the start of a piece, which every server
// encoding shares, and stops at anything else.
Step ascii_step(std::string_view piece);

// Where a conversion stopped: the offset and the bytes of the character.
struct Stuck {
  std::size_t offset = 0;
  std::string_view sequence;
};

// Converts the whole text, no more than `piece_size` bytes (at least 16, the
// longest input that any of the server's conversions needs to convert one
// character) at a time.
std::expected<std::string, Stuck> convert(std::string_view text, const Converter& step, std::size_t piece_size);

// The length of the character of the target encoding that `bytes` start
// with; 0 when they start with none.
using TargetCharacter = std::function<std::size_t(std::string_view bytes)>;

// For the texts of reports, which must go out whatever they hold: converts
// the UTF-8 text, writing a character that has no form in the target as
// "<U+0416>". Bytes that are not UTF-8 go out as they are where they are a
// character of the target (`target`, when given): such a text was written in
// the server's own encoding, as the C library's and libpq's translated
// messages are; any other such byte is written as "<0xe9>".
std::string convert_for_report(std::string_view utf8, const Converter& step, std::size_t piece_size,
                               const TargetCharacter& target = {});

}  // namespace orvikx::pure::encoding
