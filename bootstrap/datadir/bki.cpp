/*
 * Prepares and runs the bootstrap script. bki_tokens maps the script's placeholders to values from
 * the options, and read_bki_script substitutes them into postgres.bki. run_bootstrap takes that
 * script from ScriptsAhead and passes it through bootstrap_template1, which checks the first line
 * against kBkiHeader and sets the locale environment. It then writes the script to a backend
 * started in bootstrap mode and waits for that backend to end.
 */
#include "bootstrap/datadir/bki.h"

#include <cstdlib>

#include "bootstrap/install/backend_controller.h"
#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/locale/encoding.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/datadir/quoting.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::bootstrap {

Replacements bki_tokens(const params::Opt& opt) {
  const bool icu = opt.locale_provider == params::LocaleProvider::Icu;
  return {
      {"NAMEDATALEN", "64"},
      {"SIZEOF_POINTER", "8"},
      {"ALIGNOF_POINTER", "d"},
      {"FLOAT8PASSBYVAL", "true"},
      {"POSTGRES", quoting::bki_literal(opt.username)},
      {"ENCODING", std::to_string(encoding::id(opt.encoding))},
      {"LC_COLLATE", quoting::bki_literal(opt.locale_config.lc_collate)},
      {"LC_CTYPE", quoting::bki_literal(opt.locale_config.lc_ctype)},
      {"ICU_LOCALE", icu ? quoting::bki_literal(opt.icu_locale.value_or("")) : "_null_"},
      {"LOCALE_PROVIDER", std::string(params::catalog_letter(opt.locale_provider))},
  };
}

Result<std::string> read_bki_script(const params::Opt& opt, const library::DataFilePaths& paths) {
  return substitute_params(paths.file("postgres.bki"), bki_tokens(opt));
}

Result<std::string> bootstrap_template1(const params::Opt& opt, const library::DataFilePaths& paths,
                                        Result<std::string> script) {
  logging::print_title(i18n::I18n::i18n("print_start_bootstrap"));
  // The title is printed before a failed read is passed on, so the error appears under this step.
  if (!script) return std::unexpected(script.error());
  const std::string_view text = *script;
  // The first line must equal kBkiHeader exactly; when the text has no line feed, the whole text
  // is that line. A script from another server version is refused with a message that names the
  // file.
  if (text.empty() || text.substr(0, text.find('\n')) != kBkiHeader) {
    return std::unexpected(error::ParamsError{i18n::I18n::i18n(
        "error_wrong_bki_version",
        {{"bki", path_utils::display(paths.file("postgres.bki"))}, {"version", std::string("15")}})});
  }
  // Both server runs inherit these.
  ::setenv("LC_COLLATE", opt.locale_config.lc_collate.c_str(), 1);
  ::setenv("LC_CTYPE", opt.locale_config.lc_ctype.c_str(), 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("PGCLIENTENCODING");
  return script;
}

Result<void> run_bootstrap(const params::Opt& opt, const library::DataFilePaths& paths, ScriptsAhead& scripts) {
  auto script = bootstrap_template1(opt, paths, scripts.bki_script());
  if (!script) return std::unexpected(script.error());
  auto backend = backend_controller::Backend::new_bootstrap(opt);
  if (!backend) return std::unexpected(backend.error());
  // Each step stops at the first error and returns it unchanged, so the backend is not waited on
  // when the write fails.
  if (auto r = backend->write_input(*script); !r) return r;
  if (auto r = backend->wait(); !r) return r;
  logging::info("Ok");
  return {};
}

}  // namespace orvik_bootstrap::bootstrap
