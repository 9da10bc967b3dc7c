#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/secret_memory.h"

namespace quarn::vault {

inline constexpr std::size_t gcm_key_size = 32;
inline constexpr std::size_t gcm_nonce_size = 12;
inline constexpr std::size_t gcm_tag_size = 16;

// Where the cipher stopped: setting up with the key, or the encryption/decryption itself.
struct CipherError {
  enum class Stage { init, operation } stage;
  std::string text;
};

template <class T>
using CipherResult = std::expected<T, CipherError>;

// AES-256-GCM without associated data: appends ciphertext and the 16-byte tag to `out`.
[[nodiscard]] CipherResult<void> aes256gcm_encrypt(std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                                   std::span<const std::uint8_t> plaintext,
                                                   std::vector<std::uint8_t>& out);

// Decrypts ciphertext followed by its 16-byte tag. Only a verified tag gives a plaintext; whatever a failed
// decryption produced is wiped.
[[nodiscard]] CipherResult<base::SecretBytes> aes256gcm_decrypt(std::span<const std::uint8_t> key,
                                                                std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                                                std::span<const std::uint8_t> sealed);

}  // namespace quarn::vault
