/*
 * Reads and writes the vault's encrypted packets, whose layout is chosen by the first byte. A
 * first byte of 2 or 3 selects a layout with the nonce at a fixed offset; any other value is read
 * as a version-1 packet whose first byte is the length of a salt string. Decryption derives a key
 * from the password and the packet's salt, and every layout ends in open_sealed, which turns
 * cipher errors into packet texts. Writing produces only version 3, with a random nonce through
 * encrypt_vault_packet or a given nonce through seal_vault_packet.
 */
#include "vault/cipher_packet.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "platform/random.h"
#include "vault/aes_gcm.h"
#include "vault/phc_string.h"

namespace quarn::vault {
namespace {

std::unexpected<std::string> fail_with(std::string_view text) { return fail(std::string(text)); }
std::unexpected<std::string> fail_with(std::string_view prefix, std::string_view cause) {
  return fail(std::string(prefix) + std::string(cause));
}

// Key derivation for version 2 uses all of these bytes, while packet_session_salt keeps only the
// first 16.
std::span<const std::uint8_t> v2_fixed_salt_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(V2_FIXED_SALT.data()), V2_FIXED_SALT.size()};
}

// Decrypts the bytes from `body` to the end with the nonce at `nonce_at`.
Result<base::SecretBytes> open_sealed(std::span<const std::uint8_t> packet, std::size_t nonce_at, std::size_t body,
                                      std::span<const std::uint8_t> key) {
  // The callers have already checked that the packet holds at least nonce_at + 12 bytes.
  std::span<const std::uint8_t, gcm_nonce_size> nonce(packet.data() + nonce_at, gcm_nonce_size);
  auto plaintext = aes256gcm_decrypt(key, nonce, packet.subspan(body));
  if (plaintext) return std::move(*plaintext);
  // Init errors keep the backend's text. Any other failure, whether a wrong key or altered bytes,
  // gets the one generic message.
  if (plaintext.error().stage == CipherError::Stage::init)
    return fail_with(packet_text::cipher_init, plaintext.error().text);
  return fail_with(packet_text::decryption_failed);
}

// A PHC salt string: 4 to 64 characters of the B64 alphabet plus "-" and ".".
Status check_salt_string(std::string_view salt) {
  if (salt.size() < 4) return fail("salt string too short");
  if (salt.size() > 64) return fail("salt string too long");
  // A plain ASCII range test that does not depend on locale, and it also admits '+' and '/'.
  bool valid = std::all_of(salt.begin(), salt.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == '/';
  });
  if (!valid) return fail("invalid character in salt string");
  return {};
}

Result<base::SecretBytes> decrypt_v1(std::span<const std::uint8_t> packet, std::string_view password) {
  // The byte gives 0 to 255 salt characters. The packet needs them plus the length byte and a
  // 12-byte nonce, so a length of 22 needs at least 35 bytes.
  std::size_t salt_length = packet[0];
  if (packet.size() < salt_length + 13) return fail_with(packet_text::v1_length);
  auto salt_bytes = packet.subspan(1, salt_length);
  std::string_view salt_text(reinterpret_cast<const char*>(salt_bytes.data()), salt_bytes.size());
  // The salt must be valid UTF-8 and then a valid PHC salt string before it is Base64-decoded.
  if (!base::is_valid_utf8(salt_text)) return fail_with(packet_text::salt_bytes);
  if (auto checked = check_salt_string(salt_text); !checked) return fail_with(packet_text::salt_error, checked.error());

  auto salt = decode_base64_unpadded(salt_text);
  if (!salt) return fail_with(packet_text::argon2_failed, "invalid Base64 encoding of the salt");
  VaultKey key;
  // Version 1 derives its key with the default Argon2Params and the decoded salt.
  if (auto hashed = argon2_raw(Argon2Params{}, password, *salt, key.span()); !hashed) {
    return fail_with(packet_text::argon2_failed, hashed.error());
  }
  // The nonce follows the salt string, and the ciphertext with its tag starts 12 bytes later.
  return open_sealed(packet, 1 + salt_length, 13 + salt_length, key.span());
}

}  // namespace

Result<base::SecretBytes> decrypt_vault_packet(std::span<const std::uint8_t> packet, std::string_view password) {
  if (packet.empty()) return fail_with(packet_text::empty);
  // Testing 2 and 3 first does not take away any readable version-1 packet, since
  // check_salt_string rejects salt strings shorter than 4.
  if (packet[0] == packet_v2) {
    if (packet.size() < v2_header_size) return fail_with(packet_text::v2_length);
    auto key = derive_vault_key(password, v2_fixed_salt_bytes());
    if (!key) return fail(std::move(key.error()));
    return decrypt_packet_v2(packet, key->span());
  }
  if (packet[0] == packet_v3) {
    if (packet.size() < v3_header_size) return fail_with(packet_text::v3_length);
    // Version 3 derives its key from the 16 salt bytes that follow the version byte.
    auto key = derive_vault_key(password, packet.subspan(1, 16));
    if (!key) return fail(std::move(key.error()));
    return decrypt_packet_v3(packet, key->span());
  }
  return decrypt_v1(packet, password);
}

Result<base::SecretBytes> decrypt_packet_v3(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> key) {
  // Checked again because the function can be called directly with a key. The nonce sits after the
  // salt at offset 17, and the ciphertext starts at 29.
  if (packet.size() < v3_header_size || packet[0] != packet_v3) return fail_with(packet_text::v3_invalid);
  return open_sealed(packet, 17, v3_header_size, key);
}

Result<base::SecretBytes> decrypt_packet_v2(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> key) {
  if (packet.size() < v2_header_size || packet[0] != packet_v2) return fail_with(packet_text::v2_invalid);
  // The nonce follows the version byte directly, and the ciphertext starts at offset 13.
  return open_sealed(packet, 1, v2_header_size, key);
}

Result<std::vector<std::uint8_t>> encrypt_vault_packet(std::span<const std::uint8_t> plaintext,
                                                       std::span<const std::uint8_t, 32> key,
                                                       std::span<const std::uint8_t, 16> salt) {
  std::array<std::uint8_t, gcm_nonce_size> nonce{};
  platform::random_bytes(nonce);
  return seal_vault_packet(plaintext, key, salt, nonce);
}

Result<std::vector<std::uint8_t>> seal_vault_packet(std::span<const std::uint8_t> plaintext,
                                                    std::span<const std::uint8_t, 32> key,
                                                    std::span<const std::uint8_t, 16> salt,
                                                    std::span<const std::uint8_t, 12> nonce) {
  std::vector<std::uint8_t> packet;
  // Reserves the exact final size: a 29-byte header, ciphertext as long as the plaintext, and a
  // 16-byte tag. For example, 100 bytes of plaintext gives 145.
  packet.reserve(v3_header_size + plaintext.size() + gcm_tag_size);
  packet.push_back(packet_v3);
  packet.insert(packet.end(), salt.begin(), salt.end());
  packet.insert(packet.end(), nonce.begin(), nonce.end());
  // The nonce written into the header is the same one used to encrypt; the ciphertext and tag are
  // appended after it.
  if (auto sealed = aes256gcm_encrypt(key, nonce, plaintext, packet); !sealed) {
    auto prefix = sealed.error().stage == CipherError::Stage::init ? packet_text::cipher_init : packet_text::encryption;
    return fail_with(prefix, sealed.error().text);
  }
  return packet;
}

Result<VaultSalt> packet_session_salt(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return fail_with(packet_text::empty);
  // No length check is needed here, because the salt comes from the constant rather than from the
  // packet.
  if (packet[0] == packet_v2) return VaultSalt(v2_fixed_salt_bytes().first<16>());
  if (packet[0] == packet_v3) {
    // Only the version byte and the salt are read, so 17 bytes are enough here instead of the full
    // header.
    if (packet.size() < 17) return fail_with(packet_text::v3_length);
    return VaultSalt(packet.subspan(1).first<16>());
  }
  // Any other first byte marks a version-1 packet, whose salt belongs to that packet alone and
  // cannot serve the session.
  return fail_with(packet_text::v1_salt);
}

}  // namespace quarn::vault
