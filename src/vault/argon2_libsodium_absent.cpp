// The build without libsodium (Windows): every Argon2 computation goes to libargon2.
#include "vault/key_derivation.h"

namespace quarn::vault {

std::optional<Status> libsodium_argon2(const Argon2Params&, std::string_view, std::span<const std::uint8_t>,
                                       std::span<std::uint8_t>) {
  return std::nullopt;
}

}  // namespace quarn::vault
