#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"
#include "base/secret_memory.h"
#include "vault/key_derivation.h"

namespace quarn::vault {

inline constexpr std::string_view vault_file_name = "vault.enc";
inline constexpr std::string_view vault_part_name = "vault.enc.part";

namespace vault_file_text {
inline constexpr std::string_view read = "Failed to read secure vault: ";
inline constexpr std::string_view no_parent = "Vault directory has no parent";
inline constexpr std::string_view create_folder = "Failed to create vault directory: ";
inline constexpr std::string_view write = "Failed to write secure vault: ";
inline constexpr std::string_view sync = "Failed to sync secure vault: ";
inline constexpr std::string_view finalize = "Failed to finalize secure vault: ";
}  // namespace vault_file_text

// The vault file, decrypted: its secret list and the salt the unlocked vault keeps.
struct LoadedVault {
  base::SecretBytes plaintext;
  VaultSalt salt;
  bool was_v2 = false;
  bool was_v1 = false;
};

// Reads and decrypts `folder`/vault.enc; a missing or empty file is a fresh vault ("[]", a random salt). The
// two halves apart serve an unlock, which reads under the Vault's file lock and decrypts after releasing it.
[[nodiscard]] Result<LoadedVault> load_secure_vault(const std::filesystem::path& folder, std::string_view password);
// The file's bytes; empty when there is no file, or an empty one.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_vault_bytes(const std::filesystem::path& folder);
[[nodiscard]] Result<LoadedVault> decrypt_vault_bytes(const std::vector<std::uint8_t>& bytes,
                                                      std::string_view password);

// Makes the packet the content of `folder`/vault.enc through vault.enc.part. It takes no lock: the Vault
// orders its saves and the reads of its unlocks.
[[nodiscard]] Status write_secure_vault(const std::filesystem::path& folder, std::span<const std::uint8_t> packet,
                                        const base::FileSteps& steps = base::system_file_steps());

}  // namespace quarn::vault
