// Placeholder: the disk sync.
#include "bootstrap/fsync_pgdata.h"

namespace orvik_bootstrap::fsync_pgdata {
Result<void> fsync_pgdata(const std::filesystem::path&, const std::filesystem::path&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::fsync_pgdata
