#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "filesystem/data_dir.h"

namespace quarn::testing {

// A private folder standing in for the roaming application-data folder, removed on destruction; the
// environment is left alone.
class VaultTempFolder {
 public:
  VaultTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-vault-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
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

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  write_bytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fixture of the known-answer vectors, by name.
inline std::filesystem::path vector_fixture(std::string_view name) {
  const char* source = std::getenv("QUARN_SOURCE_DIR");
  // Outside ctest the sources are found from this header's own place.
  std::filesystem::path root =
      source ? std::filesystem::path(source)
             : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
  return root / "tests" / "vectors" / "fixtures" / name;
}

}  // namespace quarn::testing
