#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/shared.h"

namespace quarn::vault_session {

struct SecretItem {
  std::string name;
  std::string path;
  std::string value;
};

// The state of an unlocked vault: the key, the salt it was derived over, and the secrets in insertion order.
struct UnlockedVault {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 16> salt{};
  std::vector<SecretItem> secret_items;
};

// Empty means locked.
using VaultSession = Shared<std::optional<UnlockedVault>>;

// Drops the unlocked vault, if any; a broken session is left as it is. Never fails.
void vault_session_lock(const VaultSession& session);

// True when unlocked; false when locked or broken.
bool vault_session_is_unlocked(const VaultSession& session);

}  // namespace quarn::vault_session
