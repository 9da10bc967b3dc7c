/*
 * Converts UTF-8 to ISO 8859-1 one decoded character at a time, into a secret string.
 */
#include "platform/clipboard_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace quarn::platform {
base::SecretString utf8_to_latin1(std::string_view text) {
  base::SecretString out;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = base::decode_utf8(text.substr(at));
    const char32_t value = decoded ? decoded->value : U'?';
    char latin = value <= 0xFF ? static_cast<char>(value) : '?';
    out.append(std::string_view(&latin, 1));
    // A byte that does not decode yields one '?' and moves on by one byte; U+00E9 keeps its value
    // 0xE9, while U+20AC becomes '?'.
    at += decoded ? decoded->length : 1;
  }
  return out;
}

}  // namespace quarn::platform
