#pragma once

namespace quarn::filesystem {

// True for a code point with the Unicode Alphabetic property or of general category Nd, Nl or No.
bool is_alphanumeric(char32_t code_point);

}  // namespace quarn::filesystem
