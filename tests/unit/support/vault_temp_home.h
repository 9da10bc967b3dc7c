/*
 * Points HOME and XDG_DATA_HOME into a fresh mkdtemp folder for the object's lifetime, so code
 * that finds its data folder from the environment lands in root/data/tolvek-quarn. The destructor
 * puts both variables back, unsetting any that were absent, gives the owner full rights on the
 * data folder again and removes the whole tree. Free functions beside the class read and write
 * whole files as bytes or text and locate the known-answer fixtures.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

// A private folder with HOME and XDG_DATA_HOME pointed into it for the life of the object; both are put
// back and the folder removed on destruction.
class VaultTempHome {
 public:
  // Both values are saved in the initialiser list, before anything is set, so the destructor
  // restores what the process had, absence included.
  VaultTempHome() : saved_home_(read("HOME")), saved_data_home_(read("XDG_DATA_HOME")) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-vault-XXXXXX").string();
    // Throwing here happens before either variable is changed, so nothing is left to put back.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Only home is made; root/data stays absent until ensure_data_folder or the code under test
    // creates it.
    std::filesystem::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  // Copies are deleted because each copy would restore the variables and remove the same folder
  // again.
  VaultTempHome(const VaultTempHome&) = delete;
  VaultTempHome& operator=(const VaultTempHome&) = delete;
  // Because the variables are process-wide, objects alive together must be destroyed in reverse
  // order of creation for the first saved values to win.
  ~VaultTempHome() {
    restore("HOME", saved_home_);
    restore("XDG_DATA_HOME", saved_data_home_);
    std::error_code ignored;
    // Adding owner rights first lets remove_all descend into a data folder a test has locked;
    // errors are ignored, as when the folder was never made.
    std::filesystem::permissions(data_folder(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  // Where data_dir() resolves to; created on demand.
  std::filesystem::path data_folder() const { return root_ / "data" / "tolvek-quarn"; }
  // create_directories is a no-op when the folder already exists, so repeated calls return the
  // same path.
  std::filesystem::path ensure_data_folder() const {
    std::filesystem::create_directories(data_folder());
    return data_folder();
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  // A nullopt, unlike an empty string, records that the variable was unset.
  static std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }

  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_data_home_;
  std::filesystem::path root_;
};

// A file that cannot be opened reads as an empty vector, since the iterator starts at its end.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// Missing parent folders are made, and any existing file is truncated before writing.
inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  write_bytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The span views the text's own bytes and is only valid while that text lives.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fixture of the known-answer vectors, by name.
inline std::filesystem::path vector_fixture(std::string_view name) {
  const char* source = std::getenv("QUARN_SOURCE_DIR");
  // Outside ctest the sources are found from this header's own place.
  std::filesystem::path root =
      source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
  // From __FILE__ at tests/unit/support/vault_temp_home.h, the four parent_path steps are support,
  // unit, tests and then the source root.
  return root / "tests" / "vectors" / "fixtures" / name;
}

}  // namespace quarn::testing
