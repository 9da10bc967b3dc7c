/*
 * Tests loading and saving the encrypted vault file in a temporary folder given by the fixture,
 * where file is vault.enc and part is the vault.enc.part name beside it. Loading a missing or
 * empty file gives an empty list with a new random salt. Each packet version loads with its flags:
 * a version 3 packet keeps its own salt, version 2 gets a fixed one and version 1 a new one.
 * Saving replaces the file whole, removes any part, never writes through a link and creates
 * missing folders.
 */
#include "vault/vault_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/os_causes.h"
#include "support/temp_files.h"
#include "support/vault_file_folder.h"
#include "support/vault_packets.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace vault;
using testing::bytes_of;

constexpr std::string_view password = testing::vault_file_password;
using testing::text_of;
using VaultFile = testing::VaultFileFolder;

// Loading never creates the file, and two loads of nothing give different salts.
TEST_F(VaultFile, WithoutAFileOrWithAnEmptyOneALoadIsAFreshVault) {
  auto first = load_secure_vault(folder, password);
  auto second = load_secure_vault(folder, password);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(text_of(first->plaintext), "[]");
  EXPECT_FALSE(first->was_v1 || first->was_v2);
  EXPECT_NE(first->salt, second->salt);
  EXPECT_FALSE(fs::exists(file));
  testing::write_text(file, "");
  auto empty = load_secure_vault(folder, password);
  ASSERT_TRUE(empty);
  EXPECT_EQ(text_of(empty->plaintext), "[]");
}

TEST_F(VaultFile, EachVersionLoadsWithItsSaltAndFlags) {
  std::string list = R"([{"name":"n","path":"p","value":"v"}])";
  auto v3 = testing::make_v3_packet(password, bytes_of(list));
  testing::write_bytes(file, v3);
  auto loaded = load_secure_vault(folder, password);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(text_of(loaded->plaintext), list);
  // The salt is taken from the 16 bytes right after the version byte.
  EXPECT_TRUE(std::equal(v3.begin() + 1, v3.begin() + 17, loaded->salt.span().begin()));
  EXPECT_FALSE(loaded->was_v1 || loaded->was_v2);

  testing::write_bytes(file, testing::make_v2_packet(password, bytes_of(list)));
  loaded = load_secure_vault(folder, password);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->was_v2 && !loaded->was_v1);
  EXPECT_TRUE(std::equal(V2_FIXED_SALT.begin(), V2_FIXED_SALT.begin() + 16, loaded->salt.span().begin()));

  testing::write_bytes(file, testing::make_v1_packet(password, bytes_of(list)));
  auto v1_first = load_secure_vault(folder, password);
  auto v1_second = load_secure_vault(folder, password);
  ASSERT_TRUE(v1_first && v1_second);
  EXPECT_TRUE(v1_first->was_v1 && !v1_first->was_v2);
  EXPECT_NE(v1_first->salt, v1_second->salt);  // a fresh random salt
  EXPECT_EQ(text_of(v1_first->plaintext), list);

  // A wrong password gets one text that does not say which of the two causes it was.
  EXPECT_EQ(load_secure_vault(folder, "wrong password").error(),
            "Decryption failed (incorrect password or corrupted data)");
}

TEST_F(VaultFile, AFolderInPlaceOfTheFileFailsToRead) {
  // The cause text differs by platform, so it comes from the support helpers.
  fs::create_directory(file);
  EXPECT_EQ(load_secure_vault(folder, password).error(), "Failed to read secure vault: " + testing::folder_read_cause);
}

TEST_F(VaultFile, ASaveReplacesTheFileAndLeavesNoPart) {
  // A part left by an earlier crash must not survive the save.
  testing::write_text(part, "left by a crash");
  // Any bytes will do: saving stores the packet as given.
  std::vector<std::uint8_t> packet(47, 3);
  ASSERT_TRUE(write_secure_vault(folder, packet));
  EXPECT_EQ(testing::read_bytes(file), packet);
  EXPECT_FALSE(fs::exists(part));
}

// A link planted at either name is never written through: the file it points to keeps its bytes, and vault.enc
// ends up a regular file of its own.
TEST_F(VaultFile, ASaveNeverWritesThroughALink) {
  // Where links cannot be made, the test is skipped.
  if (!testing::make_file_link(home.root() / "elsewhere", home.root() / "probe")) {
    GTEST_SKIP() << "no symbolic links here (wine)";
  }
  struct Case {
    const char* scenario;
    fs::path link;
    bool target_exists;
  };
  const fs::path outside = home.root() / "outside.txt";
  const std::vector<Case> cases = {
      {"vault.enc.part links to a file", part, true},
      {"vault.enc.part links to nothing yet", part, false},
      {"vault.enc links to a file", file, true},
  };
  std::vector<std::uint8_t> packet(47, 3);
  for (const auto& c : cases) {
    // Each case starts with neither name nor the outside file present.
    fs::remove(part);
    fs::remove(file);
    fs::remove(outside);
    if (c.target_exists) testing::write_text(outside, "not the vault");
    ASSERT_TRUE(testing::make_file_link(outside, c.link)) << c.scenario;
    ASSERT_TRUE(write_secure_vault(folder, packet)) << c.scenario;
    EXPECT_FALSE(fs::is_symlink(file)) << c.scenario;
    EXPECT_EQ(testing::read_bytes(file), packet) << c.scenario;
    // symlink_status is used so that a dangling link at the part name would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(part))) << c.scenario;
    // The outside file is neither created nor removed by the save.
    EXPECT_EQ(fs::exists(outside), c.target_exists) << c.scenario;
    if (c.target_exists) {
      EXPECT_EQ(testing::read_text(outside), "not the vault") << c.scenario;
    }
  }
}

TEST_F(VaultFile, ASaveCreatesMissingFolders) {
  auto deeper = folder / "a" / "b";
  ASSERT_TRUE(write_secure_vault(deeper, std::vector<std::uint8_t>(47, 3)));
  EXPECT_TRUE(fs::exists(deeper / "vault.enc"));
  // A regular file where a folder is needed makes folder creation fail with that cause.
  testing::write_text(folder / "blocker", "x");
  auto blocked = write_secure_vault(folder / "blocker" / "inner", std::vector<std::uint8_t>(47, 3));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Failed to create vault directory: " + testing::below_a_file_cause);
}

}  // namespace
}  // namespace quarn
