#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "filesystem/data_dir.h"
#include "support/temp_files.h"
#include "support/test_files.h"

namespace quarn::testing {

// A private folder standing in for the roaming application-data folder, removed on destruction; the
// environment is left alone.
class VaultTempFolder {
 public:
  VaultTempFolder() : root_(make_temp_folder("quarn-vault")) {
    if (root_.empty()) throw std::runtime_error("no temporary folder");
  }
  VaultTempFolder(const VaultTempFolder&) = delete;
  VaultTempFolder& operator=(const VaultTempFolder&) = delete;
  ~VaultTempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(data_folder(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  // The data folder below it, as a Vault is handed it, and where that resolves to (created on demand).
  filesystem::DataFolder data() const { return filesystem::DataFolder::below(root_ / "data"); }
  std::filesystem::path data_folder() const { return root_ / "data" / "tolvek-quarn"; }
  std::filesystem::path ensure_data_folder() const {
    std::filesystem::create_directories(data_folder());
    return data_folder();
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace quarn::testing
