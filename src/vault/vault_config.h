#pragma once

// The master-password record's document, apart from the file that holds it.

#include <string>
#include <string_view>

#include "base/result.h"

namespace quarn::vault {

// The record's one field: the PHC string (or a legacy SHA-256 hex digest).
struct VaultConfig {
  std::string password_hash;
};

// Reads the record's JSON: an object with `password_hash` once (other keys skipped) or a one-string array.
[[nodiscard]] Result<VaultConfig> read_vault_config(std::string_view text);

// The record as it is written: {"password_hash":"..."}, no white space.
std::string write_vault_config(const VaultConfig& config);

}  // namespace quarn::vault
