#pragma once

#include <cstddef>
#include <string_view>

#include "base/secret_memory.h"
#include "base/utf8.h"

namespace quarn::platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool valid_utf8(std::string_view text) { return base::is_valid_utf8(text); }

// The text in ISO 8859-1 for clients that ask for STRING; characters outside it become '?'.
base::SecretString utf8_to_latin1(std::string_view text);

}  // namespace quarn::platform
