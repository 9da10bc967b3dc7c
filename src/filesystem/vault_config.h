#pragma once

#include <filesystem>
#include <string_view>


namespace quarn::filesystem {

inline constexpr std::string_view vault_config_file_name = "vault_config.json";
inline constexpr std::string_view vault_config_part_name = "vault_config.json.part";

namespace vault_config_text {
inline constexpr std::string_view too_short = "Master password must be at least 8 characters";
inline constexpr std::string_view hash_failed = "Failed to hash master password: ";
inline constexpr std::string_view write = "Failed to write vault config: ";
inline constexpr std::string_view read = "Failed to read vault config: ";
inline constexpr std::string_view parse = "Failed to parse vault config: ";
inline constexpr std::string_view invalid_hash = "Invalid stored password hash: ";
}  // namespace vault_config_text

inline constexpr std::size_t min_master_password_bytes = 8;

// The master-password record (its reading, writing and checking are the vault's): its one field, the PHC string (or a legacy SHA-256 hex digest).
struct VaultConfig {
  std::string password_hash;
};

// Whether anything is at `folder`/vault_config.json: that is what an initialized vault means.
bool vault_config_exists(const std::filesystem::path& folder);
bool vault_config_exists();

}  // namespace quarn::filesystem
