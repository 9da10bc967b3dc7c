/*
 * Gives the POSIX wording of the failures the tests provoke, each a system message with its error
 * number in parentheses, and the errno codes for deliberately failed file steps; two pairs of
 * causes share one text.
 */
#include <cerrno>

#include "support/os_causes.h"

namespace quarn::testing {

const std::string below_a_file_cause = "Not a directory (os error 20)";
const std::string is_a_folder_cause = "Is a directory (os error 21)";
const std::string not_a_folder_cause = "Not a directory (os error 20)";
const std::string folder_into_itself_cause = "Invalid argument (os error 22)";
const std::string folder_read_cause = "Is a directory (os error 21)";
const std::string already_exists_cause = "File exists (os error 17)";

const int disk_full_error = ENOSPC;
const int access_denied_error = EACCES;

}  // namespace quarn::testing
