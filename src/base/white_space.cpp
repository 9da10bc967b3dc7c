#include "base/white_space.h"

#include <cstdint>

#include "base/utf8.h"

namespace quarn::base {
namespace {

bool continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The character starting at `at` and its length. A malformed byte counts as one character that is no
// white space, so it is never trimmed.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto decoded = decode_utf8(text.substr(at));
  length = decoded ? decoded->length : 1;
  return decoded ? decoded->value : U'\uFFFD';
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character: at most three continuation bytes before its lead.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && continuation(static_cast<std::uint8_t>(text[start]))) --start;
    std::size_t length = 0;
    char32_t c = decode_at(text, start, length);
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool contains_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    if (is_white_space(decode_at(text, at, length))) return true;
    at += length;
  }
  return false;
}

}  // namespace quarn::base
