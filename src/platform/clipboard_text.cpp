#include "platform/clipboard_text.h"

#include <cstdint>

namespace quarn::platform {
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

bool valid_utf8(std::string_view text) {
  char32_t ignored = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = decode_utf8(text, at, ignored);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

SecretString utf8_to_latin1(std::string_view text) {
  SecretString out;
  char32_t value = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = decode_utf8(text, at, value);
    if (length == 0) {
      value = U'?';
      length = 1;
    }
    char latin = value <= 0xFF ? static_cast<char>(value) : '?';
    out.append(std::string_view(&latin, 1));
    at += length;
  }
  return out;
}

}  // namespace quarn::platform
