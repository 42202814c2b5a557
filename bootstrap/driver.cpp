#include "bootstrap/driver.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/cleanup/clean.h"
#include "bootstrap/cli/parser.h"
#include "bootstrap/cleanup/fsync_pgdata.h"
#include "bootstrap/install/interrupt.h"
#include "bootstrap/install/library.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/datadir/post_bootstrap.h"
#include "bootstrap/datadir/scripts_ahead.h"
#include "i18n/catalogs.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::driver {

namespace {

using i18n::I18n;

constexpr int kFailure = 255;

bool register_catalogs() {
  return I18n::add_resource("en", i18n::catalogs::en).has_value() &&
         I18n::add_resource("ru", i18n::catalogs::ru).has_value();
}

void write_out(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> superuser_password(const params::Opt& opt) {
  if (opt.pwfile) return params::read_password_file(*opt.pwfile);
  if (opt.pwprompt) return params::get_su_pwd();
  return std::string();
}

Result<void> sync_only(const params::Opt& opt) {
  if (auto r = library::setup_orvikdata(opt.get_data_dir()); !r) return r;
  return fsync_pgdata::fsync_pgdata(opt.get_data_dir(), opt.wal_dir);
}

// Steps after the command line. Taking `opt` by value and declaring the guard,
// the installation paths and the password in this order makes them go away in
// the reverse order, and `opt` last, before the caller logs an error.
Result<void> create_cluster(params::Opt opt) {
  if (auto r = params::validate_and_set_default_params(opt); !r) return r;
  if (auto r = library::set_locale_orvikservice(); !r) return r;
  if (opt.sync_only) return sync_only(opt);

  clean::Clean guard = clean::Clean::new_(opt.no_clean, opt.get_data_dir(), opt.wal_dir);
  logging::info(I18n::i18n("information_about_owner", {{"username", opt.username}}));

  auto paths = library::setup_data_file_paths(opt);
  if (!paths) return std::unexpected(paths.error());
  if (opt.show) return {};

  // Asked before anything is created, so a mistyped password leaves nothing behind.
  auto password = superuser_password(opt);
  if (!password) return std::unexpected(password.error());
  if (auto r = params::check_superuser_password(opt, *password); !r) return r;

  // Declared after the guard, so a failed run waits for the worker before it cleans up.
  bootstrap::ScriptsAhead scripts(opt, *paths, std::move(*password));
  if (auto r = bootstrap::create_main_dirs(opt, guard); !r) return r;
  if (auto r = library::setup_orvikdata(opt.get_data_dir()); !r) return r;
  if (auto r = bootstrap::initialize_data_directory(opt, *paths, scripts); !r) return r;
  if (auto r = post_bootstrap::post_bootstrap(opt, scripts); !r) return r;

  // The run succeeds only with the cluster on disk: a sync that fails or is
  // interrupted cleans up like any other step, so no failed run leaves a
  // cluster behind that nobody knows to be whole.
  if (!opt.no_sync) {
    if (auto r = fsync_pgdata::fsync_pgdata(opt.get_data_dir(), opt.wal_dir); !r) return r;
  }
  auto start_help = library::generate_start_help(opt.get_data_dir());
  if (!start_help) return std::unexpected(start_help.error());
  // A signal after the last file was flushed still ends the run as interrupted.
  if (auto r = interrupt::check(); !r) return r;
  guard.set_success();

  if (opt.no_sync) logging::info(I18n::i18n("warning_sync"));
  logging::info(*start_help + "\n\n");
  return {};
}

}  // namespace

int run(std::span<const std::string> args) {
  // No logger exists yet, so a failure here ends the run without a line.
  if (!register_catalogs()) return kFailure;
  if (auto r = logging::logging_init(); !r) return kFailure;

  auto parsed = cli::parse_command_line(args, environment("PGDATA"));
  if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
    write_out(stdout, exit->out);
    write_out(stderr, exit->err);
    return exit->status;
  }

  auto result = create_cluster(std::get<params::Opt>(std::move(parsed)));
  if (!result) {
    logging::error(result.error().display());
    return kFailure;
  }
  return 0;
}

}  // namespace orvik_bootstrap::driver
