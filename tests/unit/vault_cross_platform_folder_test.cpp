// The vault each build wrote, copied into a data folder and opened through the Vault as the app does, in both
// builds: the record verifies, the unlock gives the same listing and values, and what this build saves there
// opens again.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/cross_platform_vault.h"
#include "support/vault_temp_folder.h"
#include "vault/master_password.h"
#include "vault/vault.h"

namespace quarn {
namespace {

using namespace vault;
using testing::cross_platform_password;
using testing::cross_platform_secrets;

class CrossPlatformFolder : public ::testing::TestWithParam<std::string_view> {
 protected:
  // Copies the parameter writer's config and vault file into the data folder; the Vault member is
  // already built by then.
  void SetUp() override {
    auto folder = home.ensure_data_folder();
    for (auto name : {vault_config_file_name, vault_file_name}) {
      std::filesystem::copy_file(testing::cross_platform_file(GetParam(), name), folder / name);
    }
  }

  // The blocking job runs at once on the calling thread; if the completion is never called, the
  // answer stays a "not answered" failure.
  Status unlock(std::string_view password) const {
    Status answer = fail("not answered");
    vault.unlock(
        base::SecretString(password), Vault::Clock::now(), [](Vault::BlockingJob job) { job(); },
        [&](Status status) { answer = std::move(status); });
    return answer;
  }

  void expect_fixture_secrets() const {
    auto listing = vault.list_metadata();
    ASSERT_TRUE(listing) << listing.error();
    // At least, not equal: the save test appends one more secret before calling this.
    ASSERT_GE(listing->size(), cross_platform_secrets.size());
    for (std::size_t i = 0; i < cross_platform_secrets.size(); ++i) {
      EXPECT_EQ((*listing)[i].name, cross_platform_secrets[i].name);
      EXPECT_EQ((*listing)[i].path, cross_platform_secrets[i].path);
      // reveal takes the position in the listing, so the fixture order must match the listing
      // order.
      EXPECT_EQ(vault.reveal(i), cross_platform_secrets[i].value);
    }
  }

  testing::VaultTempFolder home;
  // Declared after home, so the folder exists when the Vault is built from it.
  Vault vault{home.data(), nullptr};
};

INSTANTIATE_TEST_SUITE_P(WrittenBy, CrossPlatformFolder, ::testing::ValuesIn(testing::cross_platform_fixtures),
                         testing::writer_case_name);

TEST_P(CrossPlatformFolder, UnlocksWithTheWritersPasswordToTheSameSecrets) {
  EXPECT_TRUE(vault.is_initialized());
  EXPECT_EQ(verify_master_password(home.data_folder(), cross_platform_password), true);
  // A near-miss password is refused with the text "Invalid password" and leaves the vault locked.
  EXPECT_EQ(unlock("Kennwort für beide Systeme"), Status(fail("Invalid password")));
  EXPECT_FALSE(vault.is_unlocked());
  ASSERT_TRUE(unlock(cross_platform_password));
  expect_fixture_secrets();
}

TEST_P(CrossPlatformFolder, WhatThisBuildSavesThereOpensAgain) {
  ASSERT_TRUE(unlock(cross_platform_password));
  ASSERT_TRUE(vault.add(base::SecretString("Zugang ✓"), base::SecretString("neu"), base::SecretString("wert ü")));
  // Locking and unlocking again makes the checks below run on the vault as reopened after the
  // save.
  vault.lock();
  ASSERT_TRUE(unlock(cross_platform_password));
  expect_fixture_secrets();
  auto listing = vault.list_metadata();
  ASSERT_TRUE(listing);
  // The added secret lands last, at an index equal to the fixture count.
  ASSERT_EQ(listing->size(), cross_platform_secrets.size() + 1);
  EXPECT_EQ(listing->back().name, "Zugang ✓");
  EXPECT_EQ(vault.reveal(cross_platform_secrets.size()), "wert ü");
}

}  // namespace
}  // namespace quarn
