#pragma once

// The master-password record, vault_config.json: its document, and setting and checking the password it holds.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/result.h"
#include "vault/vault_config.h"

namespace quarn::vault {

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

// A password that may become the master password: at least 8 bytes of UTF-8, bytes and not characters. The
// rule is checked here and nowhere else; whoever holds one need not check again. It borrows the text.
class NewMasterPassword {
 public:
  [[nodiscard]] static Result<NewMasterPassword> of(std::string_view password);
  [[nodiscard]] std::string_view view() const { return password_; }

 private:
  explicit NewMasterPassword(std::string_view password) : password_(password) {}
  std::string_view password_;
};

// Whether anything is at `folder`/vault_config.json: that is what an initialized vault means.
[[nodiscard]] bool vault_config_exists(const std::filesystem::path& folder);

// Writes a fresh Argon2id record, replacing any earlier one through a temporary file. The text form refuses
// a password that NewMasterPassword refuses.
[[nodiscard]] Status set_master_password(const std::filesystem::path& folder, const NewMasterPassword& password,
                                         const base::FileSteps& steps = base::system_file_steps());
[[nodiscard]] Status set_master_password(const std::filesystem::path& folder, std::string_view password,
                                         const base::FileSteps& steps = base::system_file_steps());

// True on a match; false on a mismatch or without a record; an error when the record is unusable. A
// matching legacy record is replaced by an Argon2id one.
[[nodiscard]] Result<bool> verify_master_password(const std::filesystem::path& folder, std::string_view password);

}  // namespace quarn::vault
