// AES-256-GCM through OpenSSL's EVP interface (the Linux build).
#include <algorithm>
#include <array>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "vault/aes_gcm_backend.h"
#include "vault/openssl/openssl_error.h"

namespace quarn::vault::gcm_backend {
namespace {

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// EVP takes int lengths; larger inputs go through in pieces.
constexpr std::size_t piece = std::size_t{1} << 30;

// Init errors come from context setup with the key and nonce, operation errors from the data and
// tag steps; both take OpenSSL's oldest queued error text.
CipherError init_error(const char* fallback) { return {CipherError::Stage::init, openssl_error_text(fallback)}; }
CipherError operation_error(const char* fallback) {
  return {CipherError::Stage::operation, openssl_error_text(fallback)};
}

// A context keyed for one direction, or the init error. The tag length is never changed from 16.
CipherResult<Context> keyed_context(std::span<const std::uint8_t, gcm_key_size> key,
                                    std::span<const std::uint8_t, gcm_nonce_size> nonce, bool encrypt) {
  // The queue is emptied first so that a failure's text belongs to this call and not to an earlier
  // one.
  ERR_clear_error();
  Context context(EVP_CIPHER_CTX_new());
  if (!context) return std::unexpected(init_error("cannot allocate cipher context"));
  int enc = encrypt ? 1 : 0;
  // The cipher is chosen first without key or nonce so that the nonce length can be set before the
  // nonce itself is supplied in the third call.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(gcm_nonce_size), nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), enc) != 1) {
    return std::unexpected(init_error("cipher setup failed"));
  }
  return context;
}

// Runs the bytes through the context into `out` (as long); false on failure.
bool update(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::size_t done = 0;
  while (done < in.size()) {
    // Pieces of at most 2^30 bytes fit EVP's int length; a 3 GiB input, for example, goes through
    // in three calls.
    int length = static_cast<int>(std::min(piece, in.size() - done));
    int written = 0;
    // GCM is a stream mode, so each piece must produce exactly as many bytes as it consumed;
    // anything else counts as failure.
    if (EVP_CipherUpdate(context, out + done, &written, in.data() + done, length) != 1 || written != length)
      return false;
    done += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace

// `ciphertext` must be at least as long as `plaintext`, since update writes the same number of
// bytes into it.
CipherResult<void> seal(std::span<const std::uint8_t, gcm_key_size> key,
                        std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> plaintext,
                        std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, gcm_tag_size> tag) {
  auto context = keyed_context(key, nonce, true);
  if (!context) return std::unexpected(context.error());
  std::array<std::uint8_t, 16> final_block{};  // GCM emits nothing at the end; room for safety
  int final_length = 0;
  // The tag can only be read after the final call, which is also required to produce no bytes.
  if (!update(context->get(), plaintext, ciphertext.data()) ||
      EVP_EncryptFinal_ex(context->get(), final_block.data(), &final_length) != 1 || final_length != 0 ||
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcm_tag_size), tag.data()) != 1) {
    return std::unexpected(operation_error("encryption failed"));
  }
  return {};
}

CipherResult<void> open(std::span<const std::uint8_t, gcm_key_size> key,
                        std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> ciphertext,
                        std::span<const std::uint8_t, gcm_tag_size> tag, std::span<std::uint8_t> plaintext) {
  auto context = keyed_context(key, nonce, false);
  if (!context) return std::unexpected(context.error());
  std::array<std::uint8_t, gcm_tag_size> expected{};
  std::copy(tag.begin(), tag.end(), expected.begin());  // the call takes the tag through a non-const pointer
  std::array<std::uint8_t, 16> final_block{};
  int final_length = 0;
  bool ok =
      update(context->get(), ciphertext, plaintext.data()) &&
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcm_tag_size), expected.data()) == 1 &&
      EVP_DecryptFinal_ex(context->get(), final_block.data(), &final_length) == 1 && final_length == 0;
  // Whatever the outcome, the queue is emptied, and a failure gets a fixed text instead of
  // OpenSSL's detail.
  ERR_clear_error();
  if (!ok) return std::unexpected(CipherError{CipherError::Stage::operation, "authentication failed"});
  return {};
}

}  // namespace quarn::vault::gcm_backend
