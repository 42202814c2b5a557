// Placeholder: the post-bootstrap SQL.
#include "bootstrap/post_bootstrap.h"

namespace orvik_bootstrap::post_bootstrap {
// Ignores all three arguments and returns an error of kind Runtime, so a caller of this step
// always sees a failure.
Result<void> post_bootstrap(const params::Opt&, const library::DataFilePaths&, const std::string&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::post_bootstrap
