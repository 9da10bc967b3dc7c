#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::base {

// The standard alphabet, with or without the trailing '=' (PHC strings and the vault's salt go without,
// minisign files with).
enum class Base64Padding { padded, unpadded };

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding);

// nullopt unless the whole text is Base64 of the given form.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding);

}  // namespace quarn::base
