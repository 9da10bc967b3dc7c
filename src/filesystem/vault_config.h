#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/file_io.h"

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

// The master-password record: its one field, the PHC string (or a legacy SHA-256 hex digest).
struct VaultConfig {
  std::string password_hash;
};

// Reads the record's JSON: an object with `password_hash` once (other keys skipped) or a one-string array.
[[nodiscard]] Result<VaultConfig> read_vault_config(std::string_view text);

// The record as it is written: {"password_hash":"..."}, no white space.
std::string write_vault_config(const VaultConfig& config);

// Whether anything is at `folder`/vault_config.json: that is what an initialized vault means.
bool vault_config_exists(const std::filesystem::path& folder);
bool vault_config_exists();

// Writes a fresh Argon2id record, replacing any earlier one through a temporary file.
[[nodiscard]] Status set_master_password(const std::filesystem::path& folder, std::string_view password,
                                         const base::FileSteps& steps = base::system_file_steps());
[[nodiscard]] Status set_master_password(std::string_view password);

// True on a match; false on a mismatch or without a record; an error when the record is unusable. A
// matching legacy record is replaced by an Argon2id one.
[[nodiscard]] Result<bool> verify_master_password(const std::filesystem::path& folder, std::string_view password);
[[nodiscard]] Result<bool> verify_master_password(std::string_view password);

}  // namespace quarn::filesystem
