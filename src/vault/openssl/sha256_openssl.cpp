// SHA-256 through OpenSSL's EVP interface (the Linux build).
#include <openssl/err.h>
#include <openssl/evp.h>

#include "vault/openssl/openssl_error.h"
#include "vault/sha256.h"

namespace quarn::vault {

// Clears OpenSSL's error queue first so a failure reports this digest's own error; a digest length
// other than sha256_size also counts as failure.
Result<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
  ERR_clear_error();
  Sha256Digest digest;
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != sha256_size) {
    return fail(openssl_error_text("digest failed"));
  }
  return digest;
}

}  // namespace quarn::vault
