// Writes a fixture vault that both builds' common suite opens (tests/unit/support/cross_platform_vault.h):
// a data folder set up and filled through the real Vault of the build it is part of, then its
// vault_config.json and vault.enc copied into the folder given.
//   build/write_cross_platform_vault tests/vectors/fixtures/written-on-linux
//   wine build-windows/build/write_cross_platform_vault.exe 'Z:\...\tests\vectors\fixtures\written-on-windows'

#include <filesystem>
#include <iostream>

#include "support/cross_platform_vault.h"
#include "vault/master_password.h"
#include "vault/vault.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace quarn;
  if (argc != 2) {
    std::cerr << "usage: write_cross_platform_vault OUT_FOLDER\n";
    return 2;
  }
  fs::path out = argv[1];
  fs::path work = fs::temp_directory_path() / "quarn-cross-platform-vault";
  fs::remove_all(work);
  auto folder = filesystem::DataFolder::below(work);
  vault::Vault vault(folder, nullptr);
  if (auto made = vault.initialize(base::SecretString(quarn::testing::cross_platform_password)); !made) {
    std::cerr << made.error() << "\n";
    return 1;
  }
  for (const auto& secret : quarn::testing::cross_platform_secrets) {
    auto added =
        vault.add(base::SecretString(secret.name), base::SecretString(secret.path), base::SecretString(secret.value));
    if (!added) {
      std::cerr << added.error() << "\n";
      return 1;
    }
  }
  auto data = folder.path();
  if (!data) return 1;
  fs::create_directories(out);
  for (auto name : {vault::vault_config_file_name, vault::vault_file_name}) {
    fs::copy_file(*data / name, out / name, fs::copy_options::overwrite_existing);
  }
  fs::remove_all(work);
  std::cout << "wrote " << (out / vault::vault_config_file_name) << " and " << (out / vault::vault_file_name) << "\n";
  return 0;
}
