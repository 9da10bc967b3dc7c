#pragma once

#include <string_view>

namespace quarn::base {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without white space at either end. An ill-formed byte is no white space, so it is never trimmed.
std::string_view trim_white_space(std::string_view text);

// True when the text holds a white-space character anywhere.
bool contains_white_space(std::string_view text);

}  // namespace quarn::base
