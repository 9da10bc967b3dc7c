// Wiping, comparing and hex through libsodium (the Linux build).
#include <sodium.h>

#include "base/secret_memory.h"

namespace quarn::base {

void wipe(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  sodium_memzero(data, size);
}

bool equal_in_constant_time(const void* first, const void* second, std::size_t size) {
  return sodium_memcmp(first, second, size) == 0;
}

SecretString hex_lower(std::span<const std::uint8_t> bytes) {
  // libsodium writes a terminator after the digits.
  std::vector<char, ZeroingAllocator<char>> text(bytes.size() * 2 + 1);
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  return SecretString(std::string_view(text.data(), bytes.size() * 2));
}

}  // namespace quarn::base
