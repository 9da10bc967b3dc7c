#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace quarn::shell::updater {

// Reads a gzip-compressed tar that must hold exactly one regular file named `program_name` (optionally
// "./"-prefixed) and nothing else, and writes that file's bytes to `destination`, a file it creates.
// Absolute paths, "..", links, other entries and a program over `max_program_bytes` are refused, each
// before any of its bytes are written.
[[nodiscard]] Status extract_program(std::span<const std::uint8_t> package, std::string_view program_name,
                                     const std::filesystem::path& destination, std::uint64_t max_program_bytes);

}  // namespace quarn::shell::updater
