#pragma once

#include <string>
#include <system_error>

namespace quarn::base {

// The cause of a failed system call as the page sees it: the system's message, then " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);

// os_error_text(errno), read at the call.
std::string last_os_error_text();

}  // namespace quarn::base
