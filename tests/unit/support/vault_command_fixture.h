#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clipboard.h"
#include "support/command_fixture.h"
#include "support/vault_temp_folder.h"
#include "vault/vault.h"

namespace quarn::testing {

// The temporary data folder, made before the state whose Vault is handed it.
struct VaultFolderFirst {
  VaultTempFolder home;
  std::filesystem::path folder = home.ensure_data_folder();
};

// A command fixture whose vault lives in a temporary data folder.
class VaultCommandFixture : protected VaultFolderFirst, public CommandFixture {
 protected:
  explicit VaultCommandFixture(const std::shared_ptr<platform::Clipboard>& clipboard = platform::system_clipboard())
      : CommandFixture(home.data(), clipboard) {}

  // The answer's JSON of a command that must succeed, or must fail.
  std::string ok(const std::string& command, const std::string& payload = "{}") {
    auto answer = call(command, json(payload));
    EXPECT_TRUE(answer && answer->ok) << command << " " << (answer ? answer->json : "unknown");
    return answer ? answer->json : "";
  }
  std::string error(const std::string& command, const std::string& payload = "{}") {
    auto answer = call(command, json(payload));
    EXPECT_TRUE(answer && !answer->ok) << command << " " << (answer ? answer->json : "unknown");
    return answer ? answer->json : "";
  }
};

}  // namespace quarn::testing
