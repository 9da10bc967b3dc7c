/*
 * Both wrappers end in the platform's os_error_text for a numeric code.
 */
#include "base/os_error.h"

namespace quarn::base {

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

std::string last_os_error_text() { return os_error_text(last_os_error()); }

}  // namespace quarn::base
