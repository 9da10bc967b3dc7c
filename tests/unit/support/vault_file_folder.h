#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/secret_memory.h"
#include "support/vault_temp_folder.h"

namespace quarn::testing {

inline constexpr std::string_view vault_file_password = "correct horse battery staple";

inline std::string text_of(const base::SecretBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A data folder of its own with the vault file's two names in it.
class VaultFileFolder : public ::testing::Test {
 protected:
  VaultTempFolder home;
  std::filesystem::path folder = home.ensure_data_folder();
  std::filesystem::path file = folder / "vault.enc";
  std::filesystem::path part = folder / "vault.enc.part";
};

}  // namespace quarn::testing
