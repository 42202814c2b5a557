#pragma once

#include <map>
#include <string>

#include "relgraft/lib/import/receive/archive_writer.h"
#include "relgraft/lib/import/receive/entry_router.h"
#include "relgraft/lib/import/receive/scratch_dir.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"
#include "relgraft/lib/import/tests/temp_dir.h"
#include "server-bindings/pure/overloaded.h"

namespace relgraft::test {

// A local data directory and both sides of an import of one table public.t1
// with its TOAST table and an index in a tablespace. Remotely the table and
// the index have the same file number, 16385, in two tablespaces.
struct ImportFixture {
  static constexpr int kBackendId = 7;

  TempDir data;
  RemoteState remote;
  std::map<std::uint32_t, std::string> local_dirs{{0, "base/5"}, {16500, "pg_tblspc/16500/PG_15_202209061/5"}};
  RelationList relations;
  ScratchDir scratch;

  ImportFixture() {
    data.mkdirs("base/5");
    data.mkdirs("pg_tblspc/16500/PG_15_202209061/5");
    data.mkdirs("pg_wal");
    remote.remote_database_oid = 16384;
    remote.remote_default_tablespace_oid = 1663;
    remote.remote_tablespace_dirs = {{0, "base/16384"}, {16400, "pg_tblspc/16400/PG_15_202209061/16384"}};
    remote.file_map = {
        {{0, 16385}, {'r', 0, 20001, 30001, 30002}},
        {{0, 16388}, {'t', 0, 20002, 30002, 0}},
        {{16400, 16385}, {'i', 16500, 20005, 30005, 0}},
    };
    relations = {{{30001, "t1", "public", 0, 20001, 'r', 30002, false},
                  {{30002, "pg_toast_30001", "pg_toast", 0, 20002, 't', 0, true},
                   {30005, "t1_pkey", "public", 16500, 20005, 'i', 0, false}}}};
    scratch = *create_scratch_dir_from(data.path(), 0700, 1700000000000);
  }

  RouterSetup setup() const { return {remote, local_dirs, data.path(), scratch.path, kBackendId}; }

  // The WAL segment size of every control file that checks; one starting
  // with "bad" does not.
  std::uint32_t wal_segment_size = 65536;
  ControlFileReader control_reader() const {
    return [size = wal_segment_size](std::string_view image) -> std::expected<std::uint32_t, std::string> {
      if (image.starts_with("bad")) return std::unexpected("its CRC does not check");
      return size;
    };
  }
  ArchiveRules rules() const { return {0640, control_reader()}; }

  std::string table_file(const std::string& suffix = "") const { return data / ("base/5/t7_20001" + suffix); }
  std::string toast_file() const { return data / "base/5/t7_20002"; }
  std::string index_file() const { return data / "pg_tblspc/16500/PG_15_202209061/5/t7_20005"; }
};

// A route in short: "skip", "control", "scratch:<path>" or "rel:<path>",
// paths relative to `base`; " main" marks a main file.
inline std::string describe(const Route& route, const std::string& base) {
  const auto relative = [&](const std::string& path) {
    return path.starts_with(base + "/") ? path.substr(base.size() + 1) : path;
  };
  return std::visit(orvikx::pure::overloaded{
                        [](const routes::Skip&) { return std::string("skip"); },
                        [](const routes::ControlFile&) { return std::string("control"); },
                        [&](const routes::ScratchFile& f) { return "scratch:" + relative(f.path); },
                        [&](const routes::RelationFile& f) {
                          return "rel:" + relative(f.path) + (f.main_segment0 ? " main" : "");
                        },
                    },
                    route);
}

}  // namespace relgraft::test
