#pragma once

#include <cstdint>
#include <span>

namespace quarn::platform {

// Starts libsodium once; its fast code paths are chosen there. Every libsodium user calls it first.
void init_crypto();

// Fills the buffer from the system's cryptographic random source.
void random_bytes(std::span<std::uint8_t> buffer);

}  // namespace quarn::platform
