// The system's random source behind platform::random_bytes, for the Windows test programs until the crypto
// build provides the real one (libsodium's): the file layer's temporary names need only unpredictable bytes.
#include <cstdlib>

#include <windows.h>

#include <bcrypt.h>

#include "platform/random.h"

namespace quarn::platform {

void init_crypto() {}

void random_bytes(std::span<std::uint8_t> buffer) {
  if (BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
      0) {
    std::abort();
  }
}

}  // namespace quarn::platform
