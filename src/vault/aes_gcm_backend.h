#pragma once

// What a cipher library does for vault/aes_gcm.cpp, one file a library (openssl/, bcrypt/). The key is 32
// bytes and the tag 16; sizes are checked before these are called.

#include <cstdint>
#include <span>

#include "vault/aes_gcm.h"

namespace quarn::vault::gcm_backend {

// Encrypts `plaintext` into `ciphertext` (as long) and gives its tag.
[[nodiscard]] CipherResult<void> seal(std::span<const std::uint8_t, gcm_key_size> key,
                                      std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                      std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                                      std::span<std::uint8_t, gcm_tag_size> tag);

// Decrypts `ciphertext` into `plaintext` (as long) and checks the tag. An operation error when it does not
// verify; the caller wipes what was written.
[[nodiscard]] CipherResult<void> open(std::span<const std::uint8_t, gcm_key_size> key,
                                      std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                      std::span<const std::uint8_t> ciphertext,
                                      std::span<const std::uint8_t, gcm_tag_size> tag,
                                      std::span<std::uint8_t> plaintext);

}  // namespace quarn::vault::gcm_backend
