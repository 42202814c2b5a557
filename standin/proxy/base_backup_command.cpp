/*
 * Rewrites a BASE_BACKUP replication command to drop its REL_OIDS and FROM_LSN options, collecting
 * each option's unquoted value. scan splits the text into word, single-quoted string and other
 * tokens, each a byte range into the original. Rewriter picks the parenthesised form when the
 * second token is "(" and the space-separated form otherwise. Both build the new command by
 * copying slices of the original text around the removed options, so the untouched text keeps its
 * spacing and quoting.
 */
#include "standin/proxy/base_backup_command.h"

#include <algorithm>
#include <cctype>

namespace standin_proxy {

namespace {

// begin and end are a half-open byte range into the scanned text.
struct Token {
  enum Kind { Word, String, Other } kind;
  std::size_t begin;
  std::size_t end;
};

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The tokens of a replication command; nullopt for an unterminated quote.
std::optional<std::vector<Token>> scan(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (true) {
        if (j >= s.size()) return std::nullopt;
        // A doubled quote character inside quotes is an escape and is skipped as a pair, so
        // 'it''s' scans as a single String token.
        if (s[j] == c && j + 1 < s.size() && s[j + 1] == c) j += 2;
        else if (s[j] == c) break;
        else ++j;
      }
      // Only single-quoted text counts as a String; double-quoted names are Other, so they can
      // never serve as an option value.
      tokens.push_back({c == '\'' ? Token::String : Token::Other, i, j + 1});
      i = j + 1;
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < s.size() && word_char(s[j])) ++j;
      tokens.push_back({Token::Word, i, j});
      i = j;
    } else {
      // Any other character is its own one-byte token, so "(", ")" and "," each stand alone.
      tokens.push_back({Token::Other, i, i + 1});
      ++i;
    }
  }
  return tokens;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

std::string unquote(std::string_view quoted) {
  std::string out;
  // The first and last bytes (the quotes) are skipped, and after a quote the next byte is skipped
  // too, so 'a''b' unquotes to a'b.
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] == '\'') ++i;
  }
  return out;
}

class Rewriter {
 public:
  Rewriter(std::string_view text, std::vector<Token> tokens) : s_(text), t_(std::move(tokens)) {}

  BackupRewrite run() {
    // Token 1 is whatever follows BASE_BACKUP; a "(" there means the parenthesised option list.
    if (t_.size() > 1 && is(1, "(")) return parenthesised();
    return legacy();
  }

 private:
  std::string_view text(const Token& t) const { return s_.substr(t.begin, t.end - t.begin); }
  bool is(std::size_t i, std::string_view what) const { return i < t_.size() && text(t_[i]) == what; }

  // The option name at i when it is one to remove and a string follows it.
  std::optional<std::string> removable(std::size_t i) const {
    // An option counts only when a Word is directly followed by a String token; FROM_LSN written
    // without a quoted value is kept.
    if (t_[i].kind != Token::Word || i + 1 >= t_.size() || t_[i + 1].kind != Token::String) return std::nullopt;
    std::string name = upper(text(t_[i]));
    if (name != "REL_OIDS" && name != "FROM_LSN") return std::nullopt;
    return name;
  }

  // BASE_BACKUP (item, item, ...) rest: the kept items joined again by ", ".
  BackupRewrite parenthesised() {
    BackupRewrite out;
    // The search for the closing parenthesis starts after the "(" at token 1 and tracks nested
    // parentheses by depth.
    std::size_t close = 2;
    int depth = 1;
    for (; close < t_.size(); ++close) {
      if (is(close, "(")) ++depth;
      if (is(close, ")") && --depth == 0) break;
    }
    // If the parentheses never close, the text goes on unchanged with nothing removed.
    if (close >= t_.size()) return {std::string(s_), {}};
    std::vector<std::string_view> kept;
    std::size_t first = 2;
    // Each comma ends an item, and reaching the closing parenthesis ends the last one. Kept items
    // are sliced from their first token to their last, which drops the blanks around them.
    for (std::size_t i = 2; i <= close; ++i) {
      if (i < close && !is(i, ",")) continue;
      if (i > first) {
        // Only an item of exactly two tokens, a name and a string such as REL_OIDS '16384', can be
        // removed.
        auto name = i - first == 2 ? removable(first) : std::nullopt;
        if (name) out.removed.push_back({*name, unquote(text(t_[first + 1]))});
        else kept.push_back(s_.substr(t_[first].begin, t_[i - 1].end - t_[first].begin));
      }
      first = i + 1;
    }
    // When nothing is removed, the original text is returned as it was rather than a re-joined
    // list.
    if (out.removed.empty()) return {std::string(s_), {}};
    // For example, "BASE_BACKUP (REL_OIDS '1') X" becomes "BASE_BACKUP X".
    if (kept.empty()) {
      // No options left: no parentheses either.
      out.command = std::string(s_.substr(0, t_[0].end)) + std::string(s_.substr(t_[close].end));
      return out;
    }
    // Everything up to and including the "(" is copied, so anything between BASE_BACKUP and the
    // "(" survives.
    out.command = std::string(s_.substr(0, t_[1].end));
    for (std::size_t k = 0; k < kept.size(); ++k) out.command += (k ? ", " : "") + std::string(kept[k]);
    // The closing parenthesis and all text after it are copied unchanged.
    out.command += s_.substr(t_[close].begin);
    return out;
  }

  // BASE_BACKUP LABEL 'x' WAL REL_OIDS '...';: each option goes with the blank before it.
  BackupRewrite legacy() {
    BackupRewrite out;
    std::size_t copied = 0;
    // The copy runs up to the end of the token before the option, so the blank before the option
    // goes with it. For example, "BASE_BACKUP LABEL 'x' REL_OIDS '1' WAL" becomes "BASE_BACKUP
    // LABEL 'x' WAL".
    for (std::size_t i = 1; i < t_.size(); ++i) {
      auto name = removable(i);
      if (!name) continue;
      out.removed.push_back({*name, unquote(text(t_[i + 1]))});
      out.command += s_.substr(copied, t_[i - 1].end - copied);
      copied = t_[i + 1].end;
      // The value token is skipped so that it is not tested as an option name.
      ++i;
    }
    out.command += s_.substr(copied);
    return out;
  }

  std::string_view s_;
  std::vector<Token> t_;
};

}  // namespace

std::optional<BackupRewrite> rewrite_base_backup(std::string_view query) {
  auto tokens = scan(query);
  std::size_t start = query.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = start;
  while (end < query.size() && word_char(query[end])) ++end;
  // The command name is checked case-insensitively on the raw text, so the check also applies when
  // scanning failed.
  if (upper(query.substr(start, end - start)) != "BASE_BACKUP") return std::nullopt;
  // An unterminated quote passes the command on unchanged with nothing removed.
  if (!tokens) return BackupRewrite{std::string(query), {}};
  return Rewriter(query, std::move(*tokens)).run();
}

}  // namespace standin_proxy
