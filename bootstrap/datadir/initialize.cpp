/*
 * Runs the steps that fill a new data directory, in order: subdirectories and version files, a
 * placeholder orvik.conf, the connection and buffer probes, the configuration files, the bootstrap
 * run, and finally the version files in base/1. Each step returns its error to the caller, and the
 * later steps are skipped.
 */
#include "bootstrap/datadir/bki.h"
#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/datadir/config_files.h"
#include "bootstrap/datadir/data_dirs.h"
#include "bootstrap/fs_util.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/datadir/probes.h"
#include "bootstrap/locale/time_settings.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::bootstrap {

namespace {

// The buffer probe starts from the connection probe's result, so the two must run in this order.
// The time zone and date order are chosen without a server run.
Result<ConfChoices> probe_and_choose(const params::Opt& opt) {
  ConfChoices choices;
  logging::print_title(i18n::I18n::i18n("print_select_max_connections"));
  auto connections = probe_max_connections(run_backend, opt.debug);
  if (!connections) return std::unexpected(connections.error());
  choices.max_connections = connections->count;
  logging::info(std::to_string(connections->count));

  logging::print_title(i18n::I18n::i18n("print_select_shared_buffers"));
  auto buffers = probe_shared_buffers(run_backend, *connections, opt.debug);
  if (!buffers) return std::unexpected(buffers.error());
  choices.shared_buffers = *buffers;
  logging::info(*buffers);

  logging::print_title(i18n::I18n::i18n("print_select_time_zone"));
  choices.time_zone = select_time_zone();
  logging::info(choices.time_zone);

  choices.date_order = date_order(opt.locale_config.lc_time);
  return choices;
}

}  // namespace

Result<void> initialize_data_directory(const params::Opt& opt, const library::DataFilePaths& paths,
                                       ScriptsAhead& scripts) {
  if (auto r = create_subdirs(opt); !r) return r;
  logging::info(i18n::I18n::i18n("print_creating_configs"));
  // The probes need a configuration file to exist; it stays empty until written.
  if (auto r = touch_file(opt.get_data_dir() / "orvik.conf", file_mode(opt)); !r) return r;

  auto choices = probe_and_choose(opt);
  if (!choices) return std::unexpected(choices.error());
  if (auto r = write_config_files(opt, paths, *choices); !r) return r;
  logging::info(i18n::I18n::i18n("print_creating_configs") + " Ok");

  if (auto r = run_bootstrap(opt, paths, scripts); !r) return r;
  // The version files in base/1 are written only after the bootstrap run has succeeded.
  return write_version_file(opt.get_data_dir(), std::filesystem::path("base/1"), file_mode(opt));
}

}  // namespace orvik_bootstrap::bootstrap
