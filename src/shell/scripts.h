#pragma once

// The scripts the shell injects into pages, embedded from src/shell/scripts/*.js at build time. Each is a
// function expression; the shell calls it with its settings as JSON.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn::shell::scripts {

extern const std::uint8_t bridge[];
extern const std::size_t bridge_size;
extern const std::uint8_t os_info[];
extern const std::size_t os_info_size;
extern const std::uint8_t open_links[];
extern const std::size_t open_links_size;

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quarn::shell::scripts
