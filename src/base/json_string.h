#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn::base {

// A value as compact JSON text, invalid UTF-8 in its strings replaced: what the page is sent.
template <class BasicJson>
std::string json_text(const BasicJson& value) {
  return value.dump(-1, ' ', false, BasicJson::error_handler_t::replace);
}

// The text as one JSON string value: how refusals reach the page.
inline std::string json_string(std::string_view text) { return json_text(nlohmann::json(text)); }

}  // namespace quarn::base
