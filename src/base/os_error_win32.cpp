/*
 * On Windows the codes are GetLastError values and messages come from FormatMessageW, converted to
 * UTF-8; the file layer's own causes map to Windows error codes.
 */
#include <windows.h>

#include <fmt/format.h>

#include "base/os_error.h"

namespace quarn::base {

// The system's message in the user's language, as UTF-8, without its line break.
std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (buffer != nullptr && length > 0) {
    // The first call measures the UTF-8 size and the second converts; a failed measure leaves the
    // message empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0)
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), message.data(), size, nullptr, nullptr);
  }
  // The system allocated this buffer, so it is released with LocalFree whether or not conversion
  // succeeded.
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end in a line break; it and any trailing spaces are cut, and an empty result
  // becomes "Unknown error".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error";
  return fmt::format("{} (os error {})", message, code);
}

int last_os_error() { return static_cast<int>(GetLastError()); }

void set_last_os_error(int code) { SetLastError(static_cast<DWORD>(code)); }

bool is_not_found_error(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool is_already_exists_error(int code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

// No Windows code is treated as an interrupted call, so callers never retry on this platform.
bool is_interrupted_error(int) { return false; }

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw's headers do not name.
const int is_a_folder_error = 336;
const int not_a_folder_error = ERROR_DIRECTORY;

}  // namespace quarn::base
