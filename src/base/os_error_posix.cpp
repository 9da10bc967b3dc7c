/*
 * On POSIX the codes are errno values, messages come from std::generic_category, and the file
 * layer's own causes are EISDIR and ENOTDIR.
 */
#include <cerrno>

#include <fmt/format.h>

#include "base/os_error.h"

namespace quarn::base {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

int last_os_error() { return errno; }

void set_last_os_error(int code) { errno = code; }

bool is_not_found_error(int code) { return code == ENOENT; }

bool is_already_exists_error(int code) { return code == EEXIST; }

bool is_interrupted_error(int code) { return code == EINTR; }

const int is_a_folder_error = EISDIR;
const int not_a_folder_error = ENOTDIR;

}  // namespace quarn::base
