#include <fcntl.h>
#include <unistd.h>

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

// The probes need a configuration file to exist; it stays empty until written.
Result<void> touch_empty_conf(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_io_error());
  if (::close(fd) != 0) return std::unexpected(last_io_error());
  return {};
}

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
  if (auto r = touch_empty_conf(opt.get_data_dir() / "orvik.conf"); !r) return r;

  auto choices = probe_and_choose(opt);
  if (!choices) return std::unexpected(choices.error());
  if (auto r = write_config_files(opt, paths, *choices); !r) return r;
  logging::info(i18n::I18n::i18n("print_creating_configs") + " Ok");

  if (auto r = run_bootstrap(opt, paths, scripts); !r) return r;
  return write_version_file(opt.get_data_dir(), std::filesystem::path("base/1"));
}

}  // namespace orvik_bootstrap::bootstrap
