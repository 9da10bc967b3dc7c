#pragma once

#include <string>

#include <windows.h>

namespace quarn::platform {

// The system's message for a Win32 error code without its line break, then " (os error N)".
std::string win32_error_text(DWORD code);

}  // namespace quarn::platform
