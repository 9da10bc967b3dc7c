#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secret_memory.h"
#include "base/file_io.h"
#include "vault_session/key_derivation.h"

namespace quarn::vault_session {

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

// The process-wide lock of the vault file. A save holds it from its change of the session to the rename, and
// an unlock while it reads the file, so that an unlock never reads a file that lags behind a change it does
// not see. Taken before the session's mutex, never while holding it.
class VaultFileLock {
 public:
  VaultFileLock();
  VaultFileLock(const VaultFileLock&) = delete;
  VaultFileLock& operator=(const VaultFileLock&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
};

// The vault file, decrypted: its secret list and the salt the unlocked vault keeps.
struct LoadedVault {
  platform::SecretBytes plaintext;
  VaultSalt salt;
  bool was_v2 = false;
  bool was_v1 = false;
};

// Reads and decrypts `folder`/vault.enc; a missing or empty file is a fresh vault ("[]", a random salt).
[[nodiscard]] Result<LoadedVault> load_secure_vault(const std::filesystem::path& folder, std::string_view password);

// The same in the data folder, resolved afresh.
[[nodiscard]] Result<LoadedVault> load_secure_vault(std::string_view password);

// The unlock's job for the blocking pool: it owns its copy of the password and releases (wipes) it. The file
// is read under the vault file lock and decrypted after it is released.
[[nodiscard]] Result<LoadedVault> load_vault_blocking(platform::SecretString password);

// Makes the packet the content of `folder`/vault.enc through vault.enc.part, holding the vault file lock.
[[nodiscard]] Status write_secure_vault(const std::filesystem::path& folder, std::span<const std::uint8_t> packet,
                                        const base::FileSteps& steps = base::system_file_steps());
[[nodiscard]] Status write_secure_vault(std::span<const std::uint8_t> packet);
// The same in the data folder, for a caller that holds the lock already.
[[nodiscard]] Status write_secure_vault(const VaultFileLock& held, std::span<const std::uint8_t> packet);

}  // namespace quarn::vault_session
