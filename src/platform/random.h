#pragma once

#include <cstdint>
#include <span>

namespace quarn::platform {

// Starts the crypto library once where it needs starting (libsodium chooses its fast code paths there);
// every libsodium user calls it first.
void init_crypto();

// Fills the buffer from the system's cryptographic random source; ends the process if that source fails.
void random_bytes(std::span<std::uint8_t> buffer);

}  // namespace quarn::platform
