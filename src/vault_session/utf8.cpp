#include "vault_session/utf8.h"

#include "filesystem/utf8_text.h"

namespace quarn::vault_session {
namespace {

// Calls `visit(code point, offset, length)` for each code point of valid UTF-8 text until it answers false.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto decoded = filesystem::decode_utf8(text.substr(at));
    std::size_t length = decoded ? decoded->length : 1;
    if (!visit(decoded ? decoded->value : U'\uFFFD', at, length)) return;
    at += length;
  }
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t length) {
    if (!is_unicode_white_space(c)) {
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    return true;
  });
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

bool has_control_character(std::string_view text) {
  bool found = false;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    found = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    return !found;
  });
  return found;
}

}  // namespace quarn::vault_session
