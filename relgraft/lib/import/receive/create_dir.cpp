/*
 * Creates directories and sets their permission bits, and forms the error text for both.
 * create_dir follows a successful mkdir with set_dir_mode, so the final bits are exactly mode &
 * 0777.
 */
#include "relgraft/lib/import/receive/create_dir.h"

#include <sys/stat.h>

#include <cerrno>

namespace relgraft {

std::expected<void, Error> create_dir(const std::string& path, std::uint32_t mode) {
  // The umask may have taken bits away.
  if (mkdir(path.c_str(), mode & 0777) == 0) return set_dir_mode(path, mode);
  // errno is saved before stat can overwrite it.
  const int code = errno;
  struct stat st;
  // EEXIST counts only when the path is a directory; stat follows a link. An existing directory's
  // mode is left as it is.
  if (code == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return std::unexpected(create_dir_error(code, path));
}

std::expected<void, Error> set_dir_mode(const std::string& path, std::uint32_t mode) {
  if (chmod(path.c_str(), mode & 0777) == 0) return {};
  return std::unexpected(
      errors::Io{IoError::other(IoError::last_os_error().to_string() + " when setting the mode of dir " + path)});
}

Error create_dir_error(int code, const std::string& path) {
  return errors::Io{IoError::other(IoError::from_errno(code).to_string() + " when creating dir " + path)};
}

}  // namespace relgraft
