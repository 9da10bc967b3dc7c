// Wiping with the system's own SecureZeroMemory; comparing and hex written out (the Windows build has no
// libsodium).
#include <windows.h>

#include "base/secret_memory.h"

namespace quarn::base {

void wipe(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  SecureZeroMemory(data, size);
}

bool equal_in_constant_time(const void* first, const void* second, std::size_t size) {
  // Every byte is read whatever differs first; the volatile reads keep the loop from being cut short.
  const volatile auto* a = static_cast<const volatile std::uint8_t*>(first);
  const volatile auto* b = static_cast<const volatile std::uint8_t*>(second);
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < size; ++i) difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

SecretString hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view digits = "0123456789abcdef";
  SecretString text;
  for (std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0f]);
  }
  return text;
}

}  // namespace quarn::base
