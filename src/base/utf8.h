#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::base {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed part replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path's text for messages and file names shown to the page.
// On Windows the native form is UTF-16; u8string converts it, and on Linux it hands the bytes on as they are.
inline std::string display_path(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return lossy_utf8({reinterpret_cast<const char*>(text.data()), text.size()});
}

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken
};

// Decodes the code point at the start of the bytes; nullopt for an ill-formed start.
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes);

// Calls `visit(code point, offset, length)` for each code point until it answers false. An ill-formed byte
// is one U+FFFD of length 1.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto decoded = decode_utf8(text.substr(at));
    std::size_t length = decoded ? decoded->length : 1;
    if (!visit(decoded ? decoded->value : U'\uFFFD', at, length)) return;
    at += length;
  }
}

// Whether the text holds a code point of U+0000-U+001F or U+007F-U+009F.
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

}  // namespace quarn::base
