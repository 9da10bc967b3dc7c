#pragma once

#include <exception>
#include <expected>
#include <string>

namespace quarn {

// Every fallible operation answers its value or one human-readable text that reaches the page unchanged.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

// What the step answers; a step that throws answers the exception's text (it has broken whatever mutex it held,
// and its caller is still answered once).
template <class F>
auto or_exception_text(F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace quarn
