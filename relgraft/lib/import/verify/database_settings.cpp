/*
 * Turns two sides' database settings into a refusal that lists each differing setting with its
 * remote and local value and its effect on the received files. Differences collects one line per
 * unequal pair. When nothing is collected the databases agree and the comparison succeeds.
 */
#include "relgraft/lib/import/verify/database_settings.h"

namespace relgraft {

namespace {

// An unknown provider code is shown as the code character itself, so a difference in it still
// prints.
std::string provider_name(char provider) {
  switch (provider) {
    case 'c': return "libc";
    case 'i': return "icu";
    default: return std::string(1, provider);
  }
}

std::string shown(const std::optional<std::string>& value, std::string_view absent) {
  return value ? *value : std::string(absent);
}

std::string on_off(bool on) { return on ? "on" : "off"; }

class Differences {
 public:
  // Equal values add nothing, so two absent ICU locales, both shown as "none", agree. Each
  // difference starts on a new line after the refusal sentence.
  void add(std::string_view what, const std::string& remote, const std::string& local, std::string_view effect) {
    if (remote == local) return;
    text_ += "\n";
    text_ += what;
    text_ += ": remote " + remote + ", local " + local + " (";
    text_ += effect;
    text_ += ")";
  }
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string listed_tables_subject(std::span<const std::string> names) {
  // For example, {"a", "b"} gives "Tables a, b". An empty list gives "Tables " with no names after
  // it.
  std::string subject = names.size() == 1 ? "Table " : "Tables ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) subject += ", ";
    subject += names[i];
  }
  return subject;
}

std::expected<void, Error> compare_database_settings(std::string_view subject, const DatabaseSettings& local,
                                                     const DatabaseSettings& remote) {
  constexpr std::string_view kOutOfOrder = "indexes on text would be out of order";
  Differences d;
  d.add("Encoding", remote.encoding, local.encoding, "text would not read back as the same characters");
  d.add("Locale provider", provider_name(remote.provider), provider_name(local.provider), kOutOfOrder);
  d.add("Collation (LC_COLLATE)", remote.collate, local.collate, kOutOfOrder);
  d.add("Character classification (LC_CTYPE)", remote.ctype, local.ctype,
        "values computed from text, as in expression indexes, could differ");
  d.add("ICU locale", shown(remote.icu_locale, "none"), shown(local.icu_locale, "none"), kOutOfOrder);
  d.add("Collation version", shown(remote.collation_version, "none recorded"),
        shown(local.collation_version, "none recorded"), "indexes on text may be out of order");
  // This is guarded because add only compares the shown values, so the direction of the difference
  // has to be checked here.
  if (!remote.data_checksums && local.data_checksums)
    d.add("Data checksums", on_off(remote.data_checksums), on_off(local.data_checksums),
          "the pages carry no checksums, and every read would fail verification");
  if (d.empty()) return {};
  return std::unexpected(Error(errors::Custom{
      std::string(subject) +
      " cannot be imported: the two databases store or order values differently, so the received files would not "
      "read correctly here." +
      d.text()}));
}

}  // namespace relgraft
