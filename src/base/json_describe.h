#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quarn::base {

// A JSON string holding an unpaired UTF-16 surrogate escape is no text: the channel's reader makes it a
// binary value of this subtype.
inline constexpr std::uint8_t unpaired_surrogate_subtype = 0xd8;
bool is_unpaired_surrogate(const nlohmann::json& value);

// The JSON reader's description of a found value: "integer `5`", "string \"a\"", "null", "map", ...
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace quarn::base
