// AES-256-GCM through the system's BCrypt (the Windows build).
#include <array>
#include <limits>

#include "vault/aes_gcm_backend.h"
#include "vault/bcrypt/bcrypt_handles.h"

namespace quarn::vault::gcm_backend {
namespace {

// In this order, so the key is destroyed before its memory is wiped and released, and both before the
// provider is closed.
struct KeyedCipher {
  Algorithm algorithm;
  base::SecretBytes key_memory;
  Key key;
};

CipherError init_error(std::string text) { return {CipherError::Stage::init, std::move(text)}; }

CipherResult<KeyedCipher> keyed_cipher(std::span<const std::uint8_t, gcm_key_size> key) {
  auto algorithm = open_algorithm(BCRYPT_AES_ALGORITHM);
  if (!algorithm) return std::unexpected(init_error(std::move(algorithm.error())));
  static constexpr wchar_t gcm[] = BCRYPT_CHAIN_MODE_GCM;
  NTSTATUS status = BCryptSetProperty(algorithm->get(), BCRYPT_CHAINING_MODE,
                                      reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(gcm)), sizeof(gcm), 0);
  if (!BCRYPT_SUCCESS(status)) return std::unexpected(init_error(bcrypt_error_text("BCryptSetProperty", status)));
  auto memory = state_memory(algorithm->get());
  if (!memory) return std::unexpected(init_error(std::move(memory.error())));
  KeyedCipher cipher{std::move(*algorithm), std::move(*memory), nullptr};
  BCRYPT_KEY_HANDLE handle = nullptr;
  status = BCryptGenerateSymmetricKey(cipher.algorithm.get(), &handle, cipher.key_memory.data(),
                                      static_cast<ULONG>(cipher.key_memory.size()), const_cast<PUCHAR>(key.data()),
                                      static_cast<ULONG>(key.size()), 0);
  if (!BCRYPT_SUCCESS(status)) {
    return std::unexpected(init_error(bcrypt_error_text("BCryptGenerateSymmetricKey", status)));
  }
  cipher.key.reset(handle);
  return cipher;
}

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO mode_info(std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                                std::uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce.data());
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(gcm_tag_size);
  return info;
}

// BCryptEncrypt and BCryptDecrypt take the same arguments.
using CipherCall = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, PUCHAR, ULONG, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG*,
                                     ULONG);

// One pass of `call` over `in` into `out` (as long), with the tag at `tag`: written when sealing, checked when
// opening.
CipherResult<void> run(const char* name, CipherCall call, std::span<const std::uint8_t, gcm_key_size> key,
                       std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> in,
                       std::span<std::uint8_t> out, std::uint8_t* tag) {
  auto cipher = keyed_cipher(key);
  if (!cipher) return std::unexpected(cipher.error());
  // One call takes at most 4 GiB - 1; the vault's lists are far smaller.
  if (in.size() > std::numeric_limits<ULONG>::max()) {
    return std::unexpected(CipherError{CipherError::Stage::operation, "input longer than 4 GiB"});
  }
  auto info = mode_info(nonce, tag);
  // An empty input still needs an output buffer: without one the call only reports sizes and never computes or
  // checks the tag.
  std::array<std::uint8_t, 1> spare{};
  ULONG written = 0;
  NTSTATUS status =
      call(cipher->key.get(), const_cast<PUCHAR>(in.data()), static_cast<ULONG>(in.size()), &info, nullptr, 0,
           out.empty() ? spare.data() : out.data(), static_cast<ULONG>(out.size()), &written, 0);
  if (!BCRYPT_SUCCESS(status) || written != in.size()) {
    return std::unexpected(CipherError{CipherError::Stage::operation, bcrypt_error_text(name, status)});
  }
  return {};
}

}  // namespace

CipherResult<void> seal(std::span<const std::uint8_t, gcm_key_size> key,
                        std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> plaintext,
                        std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, gcm_tag_size> tag) {
  return run("BCryptEncrypt", BCryptEncrypt, key, nonce, plaintext, ciphertext, tag.data());
}

CipherResult<void> open(std::span<const std::uint8_t, gcm_key_size> key,
                        std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> ciphertext,
                        std::span<const std::uint8_t, gcm_tag_size> tag, std::span<std::uint8_t> plaintext) {
  std::array<std::uint8_t, gcm_tag_size> expected{};
  std::copy(tag.begin(), tag.end(), expected.begin());
  return run("BCryptDecrypt", BCryptDecrypt, key, nonce, ciphertext, plaintext, expected.data());
}

}  // namespace quarn::vault::gcm_backend
