#pragma once

#include <string>
#include <system_error>

namespace quarn::base {

// The cause of a failed system call as the page sees it: the system's message, then " (os error N)". N is
// an errno value on POSIX and a GetLastError() code on Windows.
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);

// The error of the thread's last failed system call (errno; GetLastError() on Windows), and setting it, as a
// file step that fails on purpose does.
int last_os_error();
void set_last_os_error(int code);

// os_error_text(last_os_error()), read at the call.
std::string last_os_error_text();

// The kinds of failure callers tell apart, each holding the platform's own codes.
bool is_not_found_error(int code);       // nothing at the path
bool is_already_exists_error(int code);  // a create or rename that must not replace met an entry
bool is_interrupted_error(int code);     // a call a signal cut short, to be made again (POSIX only)

// The codes the file layer reports for causes of its own: a folder where a file must be, and a file or
// other entry where a folder must be.
extern const int is_a_folder_error;
extern const int not_a_folder_error;

}  // namespace quarn::base
