#include <windows.h>

#include "base/os_error.h"
#include "support/os_causes.h"

namespace quarn::testing {

const std::string below_a_file_cause = base::os_error_text(ERROR_PATH_NOT_FOUND);
const std::string is_a_folder_cause = base::os_error_text(base::is_a_folder_error);
const std::string not_a_folder_cause = base::os_error_text(ERROR_DIRECTORY);
// What wine answers for a folder moved into itself.
const std::string folder_into_itself_cause = base::os_error_text(ERROR_INVALID_PARAMETER);
// A folder cannot be opened as a file to be read.
const std::string folder_read_cause = base::os_error_text(ERROR_ACCESS_DENIED);
const std::string already_exists_cause = base::os_error_text(ERROR_FILE_EXISTS);

const int disk_full_error = ERROR_DISK_FULL;
const int access_denied_error = ERROR_ACCESS_DENIED;

}  // namespace quarn::testing
