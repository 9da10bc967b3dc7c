#include "platform/random.h"

#include <cstdlib>
#include <mutex>

#include <sodium.h>

namespace quarn::platform {

void init_crypto() {
  static std::once_flag ready;
  std::call_once(ready, [] {
    if (sodium_init() < 0) std::abort();  // without a random source nothing secret can be made safely
  });
}

void random_bytes(std::span<std::uint8_t> buffer) {
  init_crypto();
  randombytes_buf(buffer.data(), buffer.size());
}

}  // namespace quarn::platform
