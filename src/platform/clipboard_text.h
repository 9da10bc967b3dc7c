#pragma once

#include <cstddef>
#include <string_view>

#include "platform/secret_memory.h"

namespace quarn::platform {

// Decodes the character starting at byte `at` into `out`; answers its length in bytes, or 0 when the bytes
// there are not well-formed UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& out);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view text);

// The text in ISO 8859-1 for clients that ask for STRING; characters outside it become '?'.
SecretString utf8_to_latin1(std::string_view text);

}  // namespace quarn::platform
