#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::vault {

inline constexpr std::size_t sha256_size = 32;
// A digest of secret bytes (a password) is as secret as they are: it wipes itself.
using Sha256Digest = base::SecretArray<sha256_size>;

// The SHA-256 digest (FIPS 180-4) of the bytes. The error is the library's own text.
[[nodiscard]] Result<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);

}  // namespace quarn::vault
