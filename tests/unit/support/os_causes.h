#pragma once

#include <string>

namespace quarn::testing {

// The system's words for the failures the tests bring about, as the platform they run on says them
// (os_causes_posix.cpp; os_causes_win32.cpp in the Windows build, whose texts come from the system's
// message table by code, as wine's wording differs from Windows').
extern const std::string below_a_file_cause;        // a path that goes on below a file
extern const std::string is_a_folder_cause;         // a folder where a note file must be
extern const std::string not_a_folder_cause;        // a file where a folder must be opened
extern const std::string folder_into_itself_cause;  // a folder renamed into itself
extern const std::string folder_read_cause;         // a folder read as a whole file (base::read_file_bytes)
extern const std::string already_exists_cause;      // a file created afresh where a folder holds the name

// Codes for file steps that fail on purpose.
extern const int disk_full_error;
extern const int access_denied_error;

}  // namespace quarn::testing
