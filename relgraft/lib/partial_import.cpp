#include "relgraft/lib/partial_import.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "relgraft/lib/custom_error_out.h"
#include "relgraft/lib/import/import.h"
#include "relgraft/lib/import/at_backend_exit.h"
#include "relgraft/lib/import/verify/local_lookup.h"
#include "relgraft/lib/io_error.h"
#include "relgraft/lib/server_waiter.h"
#include "relgraft/pgt_describer/statements.h"
#include "server-bindings/bindings/backend_exit.h"
#include "server-bindings/bindings/elog.h"
#include "server-bindings/bindings/globals.h"
#include "server-bindings/bindings/guc.h"
#include "server-bindings/bindings/partial_log_update.h"
#include "server-bindings/bindings/snapshot.h"
#include "server-bindings/bindings/superuser.h"
#include "server-bindings/bindings/writable.h"

namespace relgraft {

namespace elog = orvikx::bindings::elog;
namespace fci = orvikx::bindings::function_call_info;
namespace guc = orvikx::bindings::guc;
namespace snapshot = orvikx::bindings::snapshot;
using orvikx::pure::format::format_args;

namespace {

constexpr const char* kModule = "relgraft";

[[noreturn]] void missing_parameter(const fci::FunctionCallInfoError& error) {
  elog::raise_error(kModule, 1998, format_args("Missing mandatory parameter: {}", error));
}

// The local half: SPI is open only while it runs. Only the listed names are
// read under the caller's search_path; from then on it is pinned to the
// catalog with the session's temporary schema after it, so that no statement
// of the call reaches an object outside pg_catalog through it, and the output
// settings are pinned as on the source, so that both sides print definitions
// alike whatever the caller's session holds. The
// tables are locked before their facts are read, and read as they are once
// the locks are held, not as the calling statement's snapshot saw them.
LocalLookup look_up(orvikx::pure::datum::Datum tables, guc::FunctionSettings& pinned,
                    snapshot::LatestSnapshot& snapshot) {
  auto client = spi_helper::SpiClient::create();
  if (!client) custom_error_out(errors::Spi{std::move(client.error())});
  auto oids = resolve_listed_names(*client, tables);
  if (!oids) custom_error_out(oids.error());
  if (oids->empty()) elog::raise_error(kModule, 1978, format_args("Input relation list is empty"));
  pinned.set_all(pgt_describer::statements::kPinnedSettings);
  if (auto locked = lock_listed_tables(*client, *oids); !locked) custom_error_out(locked.error());
  snapshot.renew();
  auto local = look_up_local(*client, *oids);
  if (!local) custom_error_out(local.error());
  client->close();
  return std::move(*local);
}

void hand_over(const PartialLogUpdateParams& params) {
  orvikx::bindings::partial_log_update::partial_log_update({
      .remote = params.remote_nodes.data(),
      .local = params.local_nodes.data(),
      .count = params.count,
      .start_lsn = params.start_lsn,
      .start_timeline = params.start_timeline,
      .stop_lsn = params.stop_lsn,
      .stop_timeline = params.stop_timeline,
      .control_file = params.control_file.data(),
      .label = params.label.c_str(),
  });
}

}  // namespace

orvikx::pure::datum::Datum partial_import(fci::RawFunctionCallInfo raw) {
  auto fcinfo = fci::OrvkFunctionCallInfo::create(raw);
  if (!fcinfo) missing_parameter(fcinfo.error());

  auto conninfo_arg = fcinfo->getarg_text(0);
  if (!conninfo_arg) missing_parameter(conninfo_arg.error());
  if (!*conninfo_arg) missing_parameter(fci::errors::ArgIsNull{1});
  const std::string conninfo = std::move(**conninfo_arg);

  auto tables = fcinfo->get_n_arg(1);
  if (!tables) missing_parameter(tables.error());
  if (!*tables) missing_parameter(fci::errors::ArgIsNull{2});
  // Replacing a table's files writes data: refused where TRUNCATE is, before
  // anything is locked or the source is asked.
  orvikx::bindings::writable::require_writable("partial_import()");

  // Restored exactly when the call ends; after an error the abort does it.
  // The JIT is off for the call's own statements: some are planned costly
  // enough to be compiled, which takes longer than running them and maps
  // the compiler into the backend for the rest of the session.
  guc::FunctionSettings pinned;
  pinned.set("jit", "off");
  snapshot::LatestSnapshot snapshot;
  const LocalLookup local = look_up(**tables, pinned, snapshot);

  // A FATAL exit skips the unwinding that removes what the import wrote.
  orvikx::bindings::backend_exit::run_at_exit(&AtBackendExit::run_all);
  ServerWaiter waiter;
  const RemoteAccess access{waiter, {.require_password = !orvikx::bindings::superuser::is_superuser()}};
  auto imported = import(conninfo, local, access, orvikx::bindings::globals::my_backend_id(), snapshot);
  if (!imported) custom_error_out(imported.error());

  // When the server's import raises, the files it did not take are removed
  // as the error unwinds this frame.
  hand_over(imported->params);
  imported->files.release();

  // The files are the server's now: a scratch directory left behind is no failure of the import.
  std::error_code ec;
  std::filesystem::remove_all(imported->scratch_dir, ec);
  if (ec)
    elog::report(elog::Level::Warning, kModule, 1964,
                 format_args("{} when removing {}", IoError::from_errno(ec.value()).to_string(),
                             imported->scratch_dir));
  snapshot.close();
  pinned.close();
  return 0;
}

}  // namespace relgraft
