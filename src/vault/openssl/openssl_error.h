#pragma once

#include <array>
#include <string>

#include <openssl/err.h>

namespace quarn::vault {

// The text of OpenSSL's oldest queued error, or `fallback` when none is queued; the queue is left empty.
inline std::string openssl_error_text(const char* fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

}  // namespace quarn::vault
