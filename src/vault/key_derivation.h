#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <argon2.h>

#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::vault {

using VaultKey = base::SecretArray<32>;
using VaultSalt = base::SecretArray<16>;

enum class Argon2Variant { argon2d, argon2i, argon2id };

// One Argon2 computation's variant, version and cost. The defaults are the vault key derivation's.
struct Argon2Params {
  Argon2Variant variant = Argon2Variant::argon2id;
  std::uint32_t version = 0x13;
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
};

argon2_type argon2_type_of(Argon2Variant variant);

// libargon2's context for one computation without secret or associated data. The password, salt and output
// must outlive it; their sizes must fit 32 bits.
argon2_context argon2_context_of(const Argon2Params& params, std::string_view password,
                                 std::span<const std::uint8_t> salt, std::span<std::uint8_t> out);

inline constexpr std::string_view key_derivation_failed = "Key derivation failed: ";

// Which implementation computes. `fastest` is the one bench/vault_bench.cpp measures fastest here for the
// variant; the others are there for that comparison. libsodium computes only version-19 Argon2id and Argon2i
// over a 16-byte salt, and only where it is linked (anything else goes to libargon2), and maps its blocks
// afresh on every call;
// `libargon2_heap` is libargon2 with its own allocation, `libargon2_region` with the process's region.
enum class Argon2Backend { fastest, libsodium, libargon2_heap, libargon2_region };

// libsodium's computation, where it is linked (Linux) and can compute these parameters; nullopt otherwise.
[[nodiscard]] std::optional<Status> libsodium_argon2(const Argon2Params& params, std::string_view password,
                                                     std::span<const std::uint8_t> salt, std::span<std::uint8_t> out);

// Raw Argon2 of password and salt, filling `out`. The error is the component's own text.
[[nodiscard]] Status argon2_raw(const Argon2Params& params, std::string_view password,
                                std::span<const std::uint8_t> salt, std::span<std::uint8_t> out,
                                Argon2Backend backend = Argon2Backend::fastest);

// The vault key: Argon2id v19, 19456 KiB, 2 passes, 1 lane, 32 bytes. Fails with "Key derivation failed: {}".
[[nodiscard]] Result<VaultKey> derive_vault_key(std::string_view password, std::span<const std::uint8_t> salt);

}  // namespace quarn::vault
