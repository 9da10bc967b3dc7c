#pragma once

#include <cstdint>
#include <string_view>

namespace quarn::vault_session {

// White space in the Unicode sense (the White_Space property).
bool is_unicode_white_space(char32_t c);

// Valid UTF-8 text without white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// Whether valid UTF-8 text holds a code point of U+0000-U+001F or U+007F-U+009F.
bool has_control_character(std::string_view text);

// Hands the UTF-8 bytes of a scalar value to `push`, one by one.
template <class Push>
void encode_utf8(char32_t c, Push&& push) {
  auto byte = [&](std::uint32_t value) { push(static_cast<char>(static_cast<std::uint8_t>(value))); };
  auto v = static_cast<std::uint32_t>(c);
  if (v < 0x80) {
    byte(v);
  } else if (v < 0x800) {
    byte(0xC0 | (v >> 6));
    byte(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    byte(0xE0 | (v >> 12));
    byte(0x80 | ((v >> 6) & 0x3F));
    byte(0x80 | (v & 0x3F));
  } else {
    byte(0xF0 | (v >> 18));
    byte(0x80 | ((v >> 12) & 0x3F));
    byte(0x80 | ((v >> 6) & 0x3F));
    byte(0x80 | (v & 0x3F));
  }
}

}  // namespace quarn::vault_session
