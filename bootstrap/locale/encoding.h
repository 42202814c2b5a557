#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::encoding {

// The server encodings; the value of each member is the server's encoding id.
enum class Encoding : int {
  SqlAscii = 0, EucJp, EucCn, EucKr, EucTw, EucJis2004, Utf8, MuleInternal,
  Latin1, Latin2, Latin3, Latin4, Latin5, Latin6, Latin7, Latin8, Latin9, Latin10,
  Win1256, Win1258, Win866, Win874, Koi8r, Win1251, Win1252,
  Iso8859_5, Iso8859_6, Iso8859_7, Iso8859_8,
  Win1250, Win1253, Win1254, Win1255, Win1257, Koi8u,
  Sjis, Big5, Gbk, Uhc, Gb18030, Johab, ShiftJis2004,
};

constexpr int id(Encoding e) { return static_cast<int>(e); }
// The member name, as shown in messages ("Latin1", "Iso8859_5").
std::string_view member_name(Encoding e);
// Matches the character-set names of the table in any letter case; EncodingError otherwise.
Result<Encoding> parse_encoding(std::string_view text);

// The text-search configuration for a language code or English language name.
std::optional<std::string> get_search_language(std::string_view language);

// Completes or checks opt.text_search_config from lc_ctype; LocaleError for a bad locale name.
Result<void> set_search_config(params::Opt& opt);

}  // namespace orvik_bootstrap::encoding
