// Placeholder: encodings and the text-search configuration.
#include "bootstrap/encoding.h"

namespace orvik_bootstrap::encoding {
// Gives "Utf8" for every encoding.
std::string_view member_name(Encoding) { return "Utf8"; }
// Every name fails with a Runtime error.
Result<Encoding> parse_encoding(std::string_view) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
// No locale yields a search language.
std::optional<std::string> get_search_language(std::string_view) { return std::nullopt; }
// Always fails, like parse_encoding.
Result<void> set_search_config(params::Opt&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::encoding
