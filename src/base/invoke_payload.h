#pragma once

// What a page's call carries: normally a JSON object of named arguments, sometimes raw bytes.

#include <cstdint>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn::base {

using Json = nlohmann::json;

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

using InvokePayload = std::variant<Json, RawBytes>;

}  // namespace quarn::base
