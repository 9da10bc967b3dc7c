#include "vault/aes_gcm.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace quarn::vault {
namespace {

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// EVP takes int lengths; larger inputs go through in pieces.
constexpr std::size_t piece = std::size_t{1} << 30;

std::string openssl_text(const char* fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

CipherError init_error(const char* fallback) { return {CipherError::Stage::init, openssl_text(fallback)}; }
CipherError operation_error(const char* fallback) { return {CipherError::Stage::operation, openssl_text(fallback)}; }

// A context keyed for one direction, or the init error. The tag length is never changed from 16.
CipherResult<Context> keyed_context(std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t, gcm_nonce_size> nonce, bool encrypt) {
  ERR_clear_error();
  if (key.size() != gcm_key_size) return std::unexpected(CipherError{CipherError::Stage::init, "invalid key length"});
  Context context(EVP_CIPHER_CTX_new());
  if (!context) return std::unexpected(init_error("cannot allocate cipher context"));
  int enc = encrypt ? 1 : 0;
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(gcm_nonce_size), nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), enc) != 1) {
    return std::unexpected(init_error("cipher setup failed"));
  }
  return context;
}

// Runs the bytes through the context into `out` (sized to match); false on failure.
bool update(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::size_t done = 0;
  while (done < in.size()) {
    int length = static_cast<int>(std::min(piece, in.size() - done));
    int written = 0;
    if (EVP_CipherUpdate(context, out + done, &written, in.data() + done, length) != 1 || written != length)
      return false;
    done += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace

CipherResult<void> aes256gcm_encrypt(std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                     std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out) {
  auto context = keyed_context(key, nonce, true);
  if (!context) return std::unexpected(context.error());
  std::size_t start = out.size();
  out.resize(start + plaintext.size() + gcm_tag_size);
  int final_length = 0;
  std::array<std::uint8_t, gcm_tag_size> tag{};
  if (!update(context->get(), plaintext, out.data() + start) ||
      EVP_EncryptFinal_ex(context->get(), out.data() + start + plaintext.size(), &final_length) != 1 ||
      final_length != 0 ||
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcm_tag_size), tag.data()) != 1) {
    out.resize(start);
    return std::unexpected(operation_error("encryption failed"));
  }
  std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(start + plaintext.size()));
  return {};
}

CipherResult<base::SecretBytes> aes256gcm_decrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t, gcm_nonce_size> nonce,
                                                  std::span<const std::uint8_t> sealed) {
  auto context = keyed_context(key, nonce, false);
  if (!context) return std::unexpected(context.error());
  if (sealed.size() < gcm_tag_size) {
    return std::unexpected(CipherError{CipherError::Stage::operation, "nothing to authenticate"});
  }
  std::size_t length = sealed.size() - gcm_tag_size;
  std::array<std::uint8_t, gcm_tag_size> tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end(), tag.begin());
  base::SecretBytes plaintext(length);
  std::array<std::uint8_t, 16> final_block{};  // GCM emits nothing at the end; room for safety
  int final_length = 0;
  bool ok =
      update(context->get(), sealed.first(length), plaintext.data()) &&
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcm_tag_size), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context->get(), final_block.data(), &final_length) == 1 && final_length == 0;
  if (!ok) {
    plaintext.clear();
    ERR_clear_error();
    return std::unexpected(CipherError{CipherError::Stage::operation, "authentication failed"});
  }
  return plaintext;
}

}  // namespace quarn::vault
