/*
 * Formats a Win32 error code through the shared OS error text.
 */
#include "platform/win32/win32_error.h"

#include "base/os_error.h"

namespace quarn::platform {

std::string win32_error_text(DWORD code) { return base::os_error_text(static_cast<int>(code)); }

}  // namespace quarn::platform
