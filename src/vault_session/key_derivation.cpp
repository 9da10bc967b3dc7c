#include "vault_session/key_derivation.h"

#include <argon2.h>
#include <sodium.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/random.h"

namespace quarn::vault_session {
namespace {

argon2_type argon2_type_of(Argon2Variant variant) {
  switch (variant) {
    case Argon2Variant::argon2d: return Argon2_d;
    case Argon2Variant::argon2i: return Argon2_i;
    case Argon2Variant::argon2id: break;
  }
  return Argon2_id;
}

// libsodium computes only Argon2id/Argon2i v19 with one lane and a 16-byte salt.
bool sodium_can_compute(const Argon2Params& params, std::size_t salt_size, std::size_t out_size) {
  return params.variant == Argon2Variant::argon2id && params.version == ARGON2_VERSION_13 && params.lanes == 1 &&
         salt_size == crypto_pwhash_SALTBYTES && out_size >= crypto_pwhash_BYTES_MIN &&
         params.passes >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
         std::size_t{params.memory_kib} * 1024 >= crypto_pwhash_argon2id_MEMLIMIT_MIN;
}

Status sodium_argon2id(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
                       std::span<std::uint8_t> out) {
  platform::init_crypto();
  errno = 0;
  if (crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(), params.passes,
                    std::size_t{params.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return fail(errno == ENOMEM ? "Memory allocation error" : "Argon2id computation failed");
  }
  return {};
}

Status libargon2(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
                 std::span<std::uint8_t> out) {
  if (out.size() > std::numeric_limits<std::uint32_t>::max()) return fail(argon2_error_message(ARGON2_OUTPUT_TOO_LONG));
  if (salt.size() > std::numeric_limits<std::uint32_t>::max()) return fail(argon2_error_message(ARGON2_SALT_TOO_LONG));
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  // The library reads the password and salt only; it takes them through non-const pointers.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = params.passes;
  context.m_cost = params.memory_kib;
  context.lanes = params.lanes;
  context.threads = params.lanes;
  context.version = params.version;
  context.flags = ARGON2_DEFAULT_FLAGS;
  int code = argon2_ctx(&context, argon2_type_of(params.variant));
  if (code != ARGON2_OK) return fail(argon2_error_message(code));
  return {};
}

}  // namespace

Status argon2_raw(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
                  std::span<std::uint8_t> out, Argon2Backend backend) {
  if (password.size() > ARGON2_MAX_PWD_LENGTH) return fail(argon2_error_message(ARGON2_PWD_TOO_LONG));
  if (salt.size() < ARGON2_MIN_SALT_LENGTH) return fail(argon2_error_message(ARGON2_SALT_TOO_SHORT));
  if (backend == Argon2Backend::fastest && sodium_can_compute(params, salt.size(), out.size())) {
    return sodium_argon2id(params, password, salt, out);
  }
  return libargon2(params, password, salt, out);
}

Result<VaultKey> derive_vault_key(std::string_view password, std::span<const std::uint8_t> salt) {
  VaultKey key;
  if (auto derived = argon2_raw(Argon2Params{}, password, salt, key.span()); !derived) {
    return fail(std::string(key_derivation_failed) + derived.error());
  }
  return key;
}

}  // namespace quarn::vault_session
