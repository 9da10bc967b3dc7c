#pragma once

// Deep JSON for the readers of outside input: values nested to the shared bound, one level past it, and far past
// it (a manifest's 400,000 arrays), placed where each reader's document leaves them room.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_bounded.h"

namespace quarn::testing {

inline std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

struct NestingCase {
  std::string name;
  std::string value;
  bool within;  // the whole document stays within the bound
};

// Values for a place inside `enclosing` open containers of the document.
inline std::vector<NestingCase> nesting_cases(std::size_t enclosing) {
  const std::size_t room = base::max_json_depth - enclosing;
  return {
      {"arrays at the bound", nested(room, "[", "1", "]"), true},
      {"objects at the bound", nested(room - 1, "{\"a\":", "{}", "}"), true},
      {"arrays and objects at the bound", nested(room / 2, "[{\"a\":", room % 2 ? "[0]" : "0", "}]"), true},
      {"arrays one past", nested(room + 1, "[", "", "]"), false},
      {"objects one past", nested(room, "{\"a\":", "{}", "}"), false},
      {"400,000 arrays", nested(400'000, "[", "", "]"), false},
      {"400,000 arrays never closed", std::string(400'000, '['), false},
  };
}

}  // namespace quarn::testing
