/*
 * Maps the server encodings to their member names and parses operating-system character-set names
 * into them. One table, indexed by encoding id, holds each member, its name and up to six aliases.
 * A compile-time check ties the row order to the enum values, so member_name can index the table
 * directly. parse_encoding upper-cases the input once in ASCII and compares it with each alias
 * upper-cased on the fly, scanning rows front to back and returning the first match.
 */
#include "bootstrap/locale/encoding.h"

#include <array>
#include <string>

namespace orvik_bootstrap::encoding {

namespace {

struct EncodingEntry {
  Encoding member;
  std::string_view member_name;
  // Character-set names as operating systems and code pages spell them; empty slots unused.
  std::array<std::string_view, 6> names;
};

// Indexed by the server's encoding id.
constexpr EncodingEntry kEncodings[] = {
    {Encoding::SqlAscii, "SqlAscii", {"US-ASCII"}},
    {Encoding::EucJp, "EucJp", {"EUC-JP", "EUCJP", "IBM-EUCJP", "SDECKANJI", "CP20932"}},
    {Encoding::EucCn, "EucCn", {"EUC-CN", "EUCCN", "IBM-EUCCN", "GB2312", "DECHANZI", "CP20936"}},
    {Encoding::EucKr, "EucKr", {"EUC-KR", "EUCKR", "IBM-EUCKR", "DECKOREAN", "5601", "CP51949"}},
    {Encoding::EucTw, "EucTw", {"EUC-TW", "EUCTW", "IBM-EUCTW", "CNS11643"}},
    {Encoding::EucJis2004, "EucJis2004", {}},
    {Encoding::Utf8, "Utf8", {"UTF-8", "UTF8", "CP65001"}},
    {Encoding::MuleInternal, "MuleInternal", {}},
    {Encoding::Latin1, "Latin1", {"ISO-8859-1", "ISO8859-1", "ISO88591", "CP28591"}},
    {Encoding::Latin2, "Latin2", {"ISO-8859-2", "ISO8859-2", "ISO88592", "CP28592"}},
    {Encoding::Latin3, "Latin3", {"ISO-8859-3", "ISO8859-3", "ISO88593", "CP28593"}},
    {Encoding::Latin4, "Latin4", {"ISO-8859-4", "ISO8859-4", "ISO88594", "CP28594"}},
    {Encoding::Latin5, "Latin5", {"ISO-8859-9", "ISO8859-9", "ISO88599", "CP28599"}},
    {Encoding::Latin6, "Latin6", {"ISO-8859-10", "ISO8859-10", "ISO885910"}},
    {Encoding::Latin7, "Latin7", {"ISO-8859-13", "ISO8859-13", "ISO885913"}},
    {Encoding::Latin8, "Latin8", {"ISO-8859-14", "ISO8859-14", "iso885914"}},
    {Encoding::Latin9, "Latin9", {"ISO-8859-15", "ISO8859-15", "ISO885915", "CP28605"}},
    {Encoding::Latin10, "Latin10", {"ISO-8859-16", "ISO8859-16", "ISO885916"}},
    {Encoding::Win1256, "Win1256", {"CP1256"}},
    {Encoding::Win1258, "Win1258", {"CP1258"}},
    {Encoding::Win866, "Win866", {"CP866"}},
    {Encoding::Win874, "Win874", {"CP874"}},
    {Encoding::Koi8r, "Koi8r", {"KOI8-R", "CP20866"}},
    {Encoding::Win1251, "Win1251", {"CP1251", "ansi-1251"}},
    {Encoding::Win1252, "Win1252", {"CP1252"}},
    {Encoding::Iso8859_5, "Iso8859_5", {"ISO-8859-5", "ISO8859-5", "ISO88595", "CP28595"}},
    {Encoding::Iso8859_6, "Iso8859_6", {"ISO-8859-6", "ISO8859-6", "ISO88596", "CP28596"}},
    {Encoding::Iso8859_7, "Iso8859_7", {"ISO-8859-7", "ISO8859-7", "ISO88597", "CP28597"}},
    {Encoding::Iso8859_8, "Iso8859_8", {"ISO-8859-8", "ISO8859-8", "ISO88598", "CP28598"}},
    {Encoding::Win1250, "Win1250", {"CP1250"}},
    {Encoding::Win1253, "Win1253", {"CP1253"}},
    {Encoding::Win1254, "Win1254", {"CP1254"}},
    {Encoding::Win1255, "Win1255", {"CP1255"}},
    {Encoding::Win1257, "Win1257", {"CP1257"}},
    {Encoding::Koi8u, "Koi8u", {"KOI8-U", "CP21866"}},
    {Encoding::Sjis, "Sjis", {"SJIS", "PCK", "CP932", "SHIFT_JIS"}},
    {Encoding::Big5, "Big5", {"BIG5", "BIG5HKSCS", "BIG5-HKSCS", "CP950"}},
    {Encoding::Gbk, "Gbk", {"GBK", "CP936"}},
    {Encoding::Uhc, "Uhc", {"UHC", "CP949"}},
    {Encoding::Gb18030, "Gb18030", {"GB18030", "CP54936"}},
    {Encoding::Johab, "Johab", {"JOHAB", "CP1361"}},
    {Encoding::ShiftJis2004, "ShiftJis2004", {"SJIS_2004"}},
};

// Compares each row's id with its position; because it runs inside static_assert, a reordered or
// missing row stops the build.
constexpr bool ordered_by_id() {
  int expected = 0;
  for (const auto& e : kEncodings)
    if (id(e.member) != expected++) return false;
  return true;
}
// 42 rows, one per enum member from SqlAscii to ShiftJis2004.
static_assert(std::size(kEncodings) == 42 && ordered_by_id());

// Only a to z change; every other byte, including non-ASCII UTF-8 bytes, passes unchanged, so the
// current locale does not affect matching.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_upper(std::string_view upper_input, std::string_view name) {
  // Comparing lengths first keeps a prefix such as "UTF" from matching "UTF-8".
  if (upper_input.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper_input[i] != ascii_upper(name[i])) return false;
  return true;
}

}  // namespace

// This relies on ordered_by_id: the row at position id(e) is the row for e.
std::string_view member_name(Encoding e) { return kEncodings[id(e)].member_name; }

Result<Encoding> parse_encoding(std::string_view text) {
  std::string upper(text);
  // The input is copied and upper-cased once so each alias comparison only has to fold the alias.
  for (char& c : upper) c = ascii_upper(c);
  // A few table names are spelled in lower case; comparing them upper-cased keeps them reachable.
  for (const auto& entry : kEncodings) {
    for (std::string_view name : entry.names) {
      // For example, "utf8" becomes "UTF8" and matches the second name of the Utf8 row, and
      // "Iso885914" matches the Latin8 name spelled in lower case.
      if (!name.empty() && equal_upper(upper, name)) return entry.member;
    }
  }
  // The error carries the text as it was given, not the upper-cased copy.
  return std::unexpected(BootstrapError(error::EncodingError{std::string(text)}));
}

}  // namespace orvik_bootstrap::encoding
