#pragma once

// The master-password record, vault_config.json: its document, and setting and checking the password it holds.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/result.h"
#include "filesystem/vault_config.h"

namespace quarn::vault_session {

using filesystem::VaultConfig;

// Reads the record's JSON: an object with `password_hash` once (other keys skipped) or a one-string array.
[[nodiscard]] Result<VaultConfig> read_vault_config(std::string_view text);

// The record as it is written: {"password_hash":"..."}, no white space.
std::string write_vault_config(const VaultConfig& config);

// Writes a fresh Argon2id record, replacing any earlier one through a temporary file.
[[nodiscard]] Status set_master_password(const std::filesystem::path& folder, std::string_view password,
                                         const base::FileSteps& steps = base::system_file_steps());
[[nodiscard]] Status set_master_password(std::string_view password);

// True on a match; false on a mismatch or without a record; an error when the record is unusable. A
// matching legacy record is replaced by an Argon2id one.
[[nodiscard]] Result<bool> verify_master_password(const std::filesystem::path& folder, std::string_view password);
[[nodiscard]] Result<bool> verify_master_password(std::string_view password);

}  // namespace quarn::vault_session
