/*
 * Builds vault packets of versions 1, 2 and 3 from the vault's own key derivation and cipher, so
 * one reading suite can run over all three. Versions 1 and 2 are assembled by hand as a
 * version-specific header followed by the nonce, then passed through seal() to aes256gcm_encrypt;
 * version 3 comes whole from encrypt_vault_packet.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vault/aes_gcm.h"
#include "vault/cipher_packet.h"
#include "vault/phc_string.h"

namespace quarn::testing {

// Builders for the read-only packet versions, from the same primitives, so one suite runs over all three.
inline std::vector<std::uint8_t> seal(std::vector<std::uint8_t> header, std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t, 12> nonce,
                                      std::span<const std::uint8_t> plaintext) {
  // The nonce goes straight after the caller's header, which seal() owns as a by-value copy and
  // returns.
  header.insert(header.end(), nonce.begin(), nonce.end());
  EXPECT_TRUE(vault::aes256gcm_encrypt(key, nonce, plaintext, header).has_value());
  return header;
}

inline std::vector<std::uint8_t> make_v2_packet(std::string_view password, std::span<const std::uint8_t> plaintext) {
  // Only the first three nonce bytes are given; std::array zero-fills the other nine.
  std::array<std::uint8_t, 12> nonce{9, 8, 7};
  // Version 2 derives from the vault's fixed salt, 38 bytes of it, and its header is the single
  // byte 2.
  auto salt = std::span(reinterpret_cast<const std::uint8_t*>(vault::V2_FIXED_SALT.data()), 38);
  auto key = vault::derive_vault_key(password, salt);
  return seal({2}, key->span(), nonce, plaintext);
}

inline std::vector<std::uint8_t> make_v1_packet(std::string_view password, std::span<const std::uint8_t> plaintext) {
  std::array<std::uint8_t, 16> salt{5, 4, 3, 2, 1};
  std::array<std::uint8_t, 12> nonce{1, 2, 3};
  // Sixteen salt bytes make 22 unpadded base64 characters, so the header is the byte 22 followed
  // by that text.
  std::string salt_text = vault::base64_unpadded(salt);
  std::vector<std::uint8_t> header{static_cast<std::uint8_t>(salt_text.size())};
  header.insert(header.end(), salt_text.begin(), salt_text.end());
  // The key comes from the raw salt bytes, not from the base64 text stored in the header.
  auto key = vault::derive_vault_key(password, salt);
  return seal(header, key->span(), nonce, plaintext);
}

inline std::vector<std::uint8_t> make_v3_packet(std::string_view password, std::span<const std::uint8_t> plaintext) {
  // The salt starts 0xA5, 1, 2 with the rest zero; encrypt_vault_packet takes it as a fixed
  // 16-byte span.
  std::array<std::uint8_t, 16> salt{0xA5, 1, 2};
  auto key = vault::derive_vault_key(password, salt);
  return *vault::encrypt_vault_packet(plaintext, key->span(), std::span<const std::uint8_t, 16>(salt));
}

}  // namespace quarn::testing
