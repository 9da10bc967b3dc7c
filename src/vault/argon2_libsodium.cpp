// libsodium's Argon2, one of the computations bench/vault_bench.cpp compares (the Linux build).
#include <cerrno>

#include <sodium.h>

#include "platform/random.h"
#include "vault/key_derivation.h"

namespace quarn::vault {
namespace {

// libsodium computes only Argon2id/Argon2i v19 with one lane and a 16-byte salt.
bool sodium_can_compute(const Argon2Params& params, std::size_t salt_size, std::size_t out_size) {
  // Converts KiB to bytes after widening to size_t, so 19456 KiB becomes 19922944 bytes.
  std::size_t memory = std::size_t{params.memory_kib} * 1024;
  // The passes and memory must reach libsodium's minimums for their own variant; any variant other
  // than the two named is refused.
  bool variant =
      params.variant == Argon2Variant::argon2id
          ? params.passes >= crypto_pwhash_argon2id_OPSLIMIT_MIN && memory >= crypto_pwhash_argon2id_MEMLIMIT_MIN
          : params.variant == Argon2Variant::argon2i && params.passes >= crypto_pwhash_argon2i_OPSLIMIT_MIN &&
                memory >= crypto_pwhash_argon2i_MEMLIMIT_MIN;
  // Also needs ARGON2_VERSION_13, a single lane, libsodium's fixed salt length and at least its
  // minimum output length.
  return variant && params.version == ARGON2_VERSION_13 && params.lanes == 1 && salt_size == crypto_pwhash_SALTBYTES &&
         out_size >= crypto_pwhash_BYTES_MIN;
}

}  // namespace

// A nullopt result means libsodium cannot take these parameters, leaving the computation to
// another implementation; otherwise the result is a status.
std::optional<Status> libsodium_argon2(const Argon2Params& params, std::string_view password,
                                       std::span<const std::uint8_t> salt, std::span<std::uint8_t> out) {
  if (!sodium_can_compute(params, salt.size(), out.size())) return std::nullopt;
  platform::init_crypto();
  // Cleared so that ENOMEM after a failure comes from this call and not from an earlier one.
  errno = 0;
  int algorithm = params.variant == Argon2Variant::argon2i ? crypto_pwhash_ALG_ARGON2I13 : crypto_pwhash_ALG_ARGON2ID13;
  if (crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(), params.passes,
                    std::size_t{params.memory_kib} * 1024, algorithm) != 0) {
    // Only ENOMEM gives the memory message; every other failure gets the general one.
    return fail(errno == ENOMEM ? "Memory allocation error" : "Argon2 computation failed");
  }
  return Status{};
}

}  // namespace quarn::vault
