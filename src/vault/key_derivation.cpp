/*
 * Runs one Argon2 computation for the vault, turning its own parameter struct into libargon2's
 * context. argon2_raw checks the password and salt lengths, resolves `fastest` to a concrete
 * backend and tries libsodium when asked. Anything libsodium does not take falls back to
 * libargon2, either in the process's shared region or with libargon2's own allocation.
 * derive_vault_key runs the default parameters into a 32-byte VaultKey and puts
 * key_derivation_failed in front of any error.
 */
#include "vault/key_derivation.h"

#include <limits>
#include <string>

#include "vault/argon2_region.h"

namespace quarn::vault {

argon2_type argon2_type_of(Argon2Variant variant) {
  switch (variant) {
    case Argon2Variant::argon2d: return Argon2_d;
    case Argon2Variant::argon2i: return Argon2_i;
    // argon2id breaks out so that the return after the switch also covers any value outside the
    // three named ones.
    case Argon2Variant::argon2id: break;
  }
  return Argon2_id;
}

argon2_context argon2_context_of(const Argon2Params& params, std::string_view password,
                                 std::span<const std::uint8_t> salt, std::span<std::uint8_t> out) {
  argon2_context context{};
  context.out = out.data();
  // These 32-bit casts are exact only because libargon2() refuses an output or salt longer than 32
  // bits before building the context, and argon2_raw bounds the password by ARGON2_MAX_PWD_LENGTH.
  context.outlen = static_cast<std::uint32_t>(out.size());
  // The library reads the password and salt only; it takes them through non-const pointers.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = params.passes;
  context.m_cost = params.memory_kib;
  context.lanes = params.lanes;
  // One thread per lane, so the default single lane runs on the calling thread's share of work
  // alone.
  context.threads = params.lanes;
  context.version = params.version;
  context.flags = ARGON2_DEFAULT_FLAGS;
  return context;
}

namespace {

Status libargon2(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
                 std::span<std::uint8_t> out, bool in_region) {
  // Checked before the context is built, since its casts would otherwise truncate silently: a salt
  // of exactly 2^32 bytes would become a salt length of 0.
  if (out.size() > std::numeric_limits<std::uint32_t>::max()) return fail(argon2_error_message(ARGON2_OUTPUT_TOO_LONG));
  if (salt.size() > std::numeric_limits<std::uint32_t>::max()) return fail(argon2_error_message(ARGON2_SALT_TOO_LONG));
  auto context = argon2_context_of(params, password, salt, out);
  int code = in_region ? argon2_in_shared_region(context, argon2_type_of(params.variant))
                       : argon2_ctx(&context, argon2_type_of(params.variant));
  if (code != ARGON2_OK) return fail(argon2_error_message(code));
  return {};
}

// bench/vault_bench.cpp compares them: libargon2 in the region is the faster for every variant, as libsodium
// maps and faults its 19 MiB of blocks on every call (twice the time of the computation itself here).
Argon2Backend fastest_backend(Argon2Variant) { return Argon2Backend::libargon2_region; }

}  // namespace

Status argon2_raw(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
                  std::span<std::uint8_t> out, Argon2Backend backend) {
  // Checked before the backend is chosen, so every backend refuses these inputs with the same
  // libargon2 message.
  if (password.size() > ARGON2_MAX_PWD_LENGTH) return fail(argon2_error_message(ARGON2_PWD_TOO_LONG));
  if (salt.size() < ARGON2_MIN_SALT_LENGTH) return fail(argon2_error_message(ARGON2_SALT_TOO_SHORT));
  if (backend == Argon2Backend::fastest) backend = fastest_backend(params.variant);
  if (backend == Argon2Backend::libsodium) {
    // nullopt means libsodium cannot compute these parameters or is not linked. Since `backend` is
    // still libsodium, the call below then runs libargon2 in the region, not on the heap.
    if (auto computed = libsodium_argon2(params, password, salt, out)) return *computed;
  }
  return libargon2(params, password, salt, out, backend != Argon2Backend::libargon2_heap);
}

Result<VaultKey> derive_vault_key(std::string_view password, std::span<const std::uint8_t> salt) {
  VaultKey key;
  // Argon2Params{} carries the vault defaults, and key.span() fixes the output length at 32 bytes.
  if (auto derived = argon2_raw(Argon2Params{}, password, salt, key.span()); !derived) {
    return fail(std::string(key_derivation_failed) + derived.error());
  }
  return key;
}

}  // namespace quarn::vault
