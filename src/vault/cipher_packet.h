#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret_memory.h"
#include "vault/key_derivation.h"

namespace quarn::vault {

// The one salt of every version-2 packet; its first 16 bytes are the salt a vault read from one keeps.
inline constexpr std::string_view V2_FIXED_SALT = "org.pemberlytools.quill-stack.chest.k2";

inline constexpr std::uint8_t packet_v2 = 2;
inline constexpr std::uint8_t packet_v3 = 3;
// Version 3: byte 3, 16 salt bytes, 12 nonce bytes, ciphertext and tag.
inline constexpr std::size_t v3_header_size = 1 + 16 + 12;
// Version 2: byte 2, 12 nonce bytes, ciphertext and tag.
inline constexpr std::size_t v2_header_size = 1 + 12;

namespace packet_text {
inline constexpr std::string_view empty = "Empty cipher packet";
inline constexpr std::string_view v2_length = "Invalid v2 cipher packet length";
inline constexpr std::string_view v3_length = "Invalid v3 cipher packet length";
inline constexpr std::string_view v1_length = "Invalid v1 cipher packet length";
inline constexpr std::string_view salt_bytes = "Invalid salt bytes";
inline constexpr std::string_view salt_error = "Salt error: ";
inline constexpr std::string_view argon2_failed = "Argon2 hashing failed: ";
inline constexpr std::string_view v2_invalid = "Invalid v2 cipher packet";
inline constexpr std::string_view v3_invalid = "Invalid v3 cipher packet";
inline constexpr std::string_view cipher_init = "Cipher init error: ";
inline constexpr std::string_view decryption_failed = "Decryption failed (incorrect password or corrupted data)";
inline constexpr std::string_view encryption = "Encryption error: ";
inline constexpr std::string_view v1_salt = "Legacy v1 vault has per-blob salt";
}  // namespace packet_text

// Any version: derives the key from the password and the packet's salt, then decrypts. Stops at the first
// failed check; the length checks come before any key derivation.
[[nodiscard]] Result<base::SecretBytes> decrypt_vault_packet(std::span<const std::uint8_t> packet,
                                                             std::string_view password);

// A version-3 packet of the plaintext under the key and salt, with a fresh random nonce.
[[nodiscard]] Result<std::vector<std::uint8_t>> encrypt_vault_packet(std::span<const std::uint8_t> plaintext,
                                                                     std::span<const std::uint8_t, 32> key,
                                                                     std::span<const std::uint8_t, 16> salt);

// The same with the nonce given: one packet for one input, for known answers across builds.
[[nodiscard]] Result<std::vector<std::uint8_t>> seal_vault_packet(std::span<const std::uint8_t> plaintext,
                                                                  std::span<const std::uint8_t, 32> key,
                                                                  std::span<const std::uint8_t, 16> salt,
                                                                  std::span<const std::uint8_t, 12> nonce);

[[nodiscard]] Result<base::SecretBytes> decrypt_packet_v2(std::span<const std::uint8_t> packet,
                                                          std::span<const std::uint8_t> key);
[[nodiscard]] Result<base::SecretBytes> decrypt_packet_v3(std::span<const std::uint8_t> packet,
                                                          std::span<const std::uint8_t> key);

// The 16-byte salt an unlocked vault read from this packet keeps.
[[nodiscard]] Result<VaultSalt> packet_session_salt(std::span<const std::uint8_t> packet);

}  // namespace quarn::vault
