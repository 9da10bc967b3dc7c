#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn::base {

// The text as one JSON string value (invalid UTF-8 replaced): how refusals reach the page.
inline std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quarn::base
