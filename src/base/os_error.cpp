#include "base/os_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace quarn::base {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace quarn::base
