// The system's preferred random generator through BCrypt; nothing to start first.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include <windows.h>

#include <bcrypt.h>

#include "platform/random.h"

namespace quarn::platform {

void init_crypto() {}

void random_bytes(std::span<std::uint8_t> buffer) {
  constexpr std::size_t piece = std::numeric_limits<ULONG>::max();
  for (std::size_t done = 0; done < buffer.size();) {
    auto length = static_cast<ULONG>(std::min(piece, buffer.size() - done));
    // Without a random source nothing secret can be made safely: a nonce or salt must never repeat.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer.data() + done, length, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      std::abort();
    done += length;
  }
}

}  // namespace quarn::platform
