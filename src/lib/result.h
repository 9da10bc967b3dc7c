#pragma once

#include <expected>
#include <string>

namespace quarn {

// Every fallible operation answers its value or one human-readable text that reaches the page unchanged.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace quarn
