// Placeholder: the clean-up guard.
#include "bootstrap/clean.h"

namespace orvik_bootstrap::clean {
// Moves both paths into the constructor, which stores them along with the no_clean flag.
Clean Clean::new_(bool no_clean, std::filesystem::path data_dir, std::filesystem::path wal_dir) { return Clean(no_clean, std::move(data_dir), std::move(wal_dir)); }
Clean::Clean(bool nc, std::filesystem::path d, std::filesystem::path w) : data_dir(std::move(d)), wal_dir(std::move(w)), no_clean(nc) {}
// Dropping this guard removes nothing, whatever its flags say.
Clean::~Clean() = default;
void Clean::remove_dir(std::string_view, const std::filesystem::path&, bool) {}
}  // namespace orvik_bootstrap::clean
