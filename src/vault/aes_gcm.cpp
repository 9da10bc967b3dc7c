/*
 * Wraps a cipher backend in the AES-256-GCM layout the vault stores: ciphertext followed directly
 * by a 16-byte tag. Both directions first check the key length through checked_key, then hand
 * fixed-size spans to gcm_backend::seal or gcm_backend::open. Encryption appends to the caller's
 * buffer and rolls it back on failure. Decryption splits off the trailing tag and wipes the
 * plaintext when the tag does not verify.
 */
#include "vault/aes_gcm.h"

#include <algorithm>
#include <array>

#include "vault/aes_gcm_backend.h"

namespace quarn::vault {
namespace {

constexpr std::string_view invalid_key_length = "invalid key length";
constexpr std::string_view nothing_to_authenticate = "nothing to authenticate";
constexpr std::string_view authentication_failed = "authentication failed";

// Turns a key of any length into the fixed 32-byte span the backend takes; any other length, a
// 16-byte key for example, is an init-stage error.
CipherResult<std::span<const std::uint8_t, gcm_key_size>> checked_key(std::span<const std::uint8_t> key) {
  if (key.size() != gcm_key_size) {
    return std::unexpected(CipherError{CipherError::Stage::init, std::string(invalid_key_length)});
  }
  return key.first<gcm_key_size>();
}

}  // namespace

CipherResult<void> aes256gcm_encrypt(std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                     std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out) {
  auto sized = checked_key(key);
  if (!sized) return std::unexpected(sized.error());
  std::size_t start = out.size();
  // Grows `out` by the plaintext length plus the tag. For example, 5 bytes into an empty buffer
  // puts ciphertext at 0–4 and the tag at 5–20.
  out.resize(start + plaintext.size() + gcm_tag_size);
  auto sealed = std::span(out).subspan(start);
  auto done = gcm_backend::seal(*sized, nonce, plaintext, sealed.first(plaintext.size()),
                                sealed.subspan(plaintext.size()).first<gcm_tag_size>());
  // Shrinks the buffer back to its old size, so a failure leaves `out` as the caller passed it.
  if (!done) out.resize(start);
  return done;
}

CipherResult<base::SecretBytes> aes256gcm_decrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                                  std::span<const std::uint8_t> sealed) {
  auto sized = checked_key(key);
  if (!sized) return std::unexpected(sized.error());
  // Input shorter than a tag has no tag to check. Exactly 16 bytes decrypts to an empty plaintext.
  if (sealed.size() < gcm_tag_size) {
    return std::unexpected(CipherError{CipherError::Stage::operation, std::string(nothing_to_authenticate)});
  }
  std::size_t length = sealed.size() - gcm_tag_size;
  std::array<std::uint8_t, gcm_tag_size> tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end(), tag.begin());
  base::SecretBytes plaintext(length);
  auto opened = gcm_backend::open(*sized, nonce, sealed.first(length), tag, plaintext.span());
  if (!opened) {
    plaintext.clear();
    auto error = opened.error();
    // Every operation-stage failure is reported as an authentication failure, whatever text the
    // backend gave; init-stage texts pass through unchanged.
    if (error.stage == CipherError::Stage::operation) error.text = authentication_failed;
    return std::unexpected(std::move(error));
  }
  return plaintext;
}

}  // namespace quarn::vault
