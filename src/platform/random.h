#pragma once

#include <cstdint>
#include <span>

namespace quarn::platform {

// Fills the buffer from the system's cryptographic random source.
void random_bytes(std::span<std::uint8_t> buffer);

}  // namespace quarn::platform
