/*
 * Implements the POSIX side of the tests' file helpers: mkdtemp for a private folder, utimensat
 * for times set on the entry itself, and create_symlink for links. Each reports failure by an
 * empty path or false.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "support/temp_files.h"

namespace quarn::testing {

std::filesystem::path make_temp_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so on success the edited pattern is the new folder's
  // path.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

bool set_file_time(const std::filesystem::path& path, long long seconds) {
  // Access and modification times both get the same whole seconds with zero nanoseconds.
  timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code failed;
  std::filesystem::create_symlink(target, link, failed);
  return !failed;
}

}  // namespace quarn::testing
