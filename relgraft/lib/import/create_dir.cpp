/*
 * Creates one directory, accepts one that already exists, and turns any other failure into an Io
 * error naming the path.
 */
#include "relgraft/lib/import/create_dir.h"

#include <sys/stat.h>

#include <cerrno>

namespace relgraft {

std::expected<void, Error> create_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return {};
  // Saved first, as stat may change errno.
  const int code = errno;
  struct stat st;
  if (code == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return std::unexpected(create_dir_error(code, path));
}

Error create_dir_error(int code, const std::string& path) {
  return errors::Io{IoError::other(IoError::from_errno(code).to_string() + " when creating dir " + path)};
}

}  // namespace relgraft
