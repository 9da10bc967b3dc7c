#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::vault_session {

using VaultKey = platform::SecretArray<32>;
using VaultSalt = platform::SecretArray<16>;

enum class Argon2Variant { argon2d, argon2i, argon2id };

// One Argon2 computation's variant, version and cost. The defaults are the vault key derivation's.
struct Argon2Params {
  Argon2Variant variant = Argon2Variant::argon2id;
  std::uint32_t version = 0x13;
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
};

inline constexpr std::string_view key_derivation_failed = "Key derivation failed: ";

// Which implementation computes version-19 Argon2id over a 16-byte salt: libsodium's is the faster here
// (measured by bench/vault_bench.cpp); libargon2 computes everything else.
enum class Argon2Backend { fastest, libargon2 };

// Raw Argon2 of password and salt, filling `out`. The error is the component's own text.
[[nodiscard]] Status argon2_raw(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
                                std::span<std::uint8_t> out, Argon2Backend backend = Argon2Backend::fastest);

// The vault key: Argon2id v19, 19456 KiB, 2 passes, 1 lane, 32 bytes. Fails with "Key derivation failed: {}".
[[nodiscard]] Result<VaultKey> derive_vault_key(std::string_view password, std::span<const std::uint8_t> salt);

}  // namespace quarn::vault_session
