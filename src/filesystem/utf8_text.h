#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::filesystem {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed part replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path's text for messages and file names shown to the page.
inline std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken
};

// Decodes the code point at the start of the bytes; nullopt for an ill-formed start.
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes);

}  // namespace quarn::filesystem
