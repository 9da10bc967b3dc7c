// A vault written by one build opens in the other. Both builds run this suite over a vault each build wrote,
// and fixed inputs give the committed packet and key on both, so any vault either build writes is one the
// other reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cross_platform_vault.h"
#include "support/test_files.h"
#include "vault/cipher_packet.h"
#include "vault/phc_string.h"
#include "vault/session.h"
#include "vault/vault_config.h"

namespace quarn {
namespace {

using namespace vault;
using testing::bytes_of;
using testing::cross_platform_password;
using testing::cross_platform_secrets;
using testing::from_hex;

// One vault's folder of fixtures, by the build that wrote it.
class WrittenBy : public ::testing::TestWithParam<std::string_view> {
 protected:
  static std::filesystem::path fixture(std::string_view name) { return testing::cross_platform_file(GetParam(), name); }
};

INSTANTIATE_TEST_SUITE_P(CrossPlatformVault, WrittenBy, ::testing::ValuesIn(testing::cross_platform_fixtures),
                         testing::writer_case_name);

TEST_P(WrittenBy, TheRecordVerifiesTheMasterPasswordAndNoOther) {
  auto text = testing::read_text(fixture("vault_config.json"));
  ASSERT_EQ(text.size(), 117u);
  auto config = read_vault_config(text);
  ASSERT_TRUE(config) << config.error();
  EXPECT_TRUE(config->password_hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  auto phc = parse_phc_string(config->password_hash);
  ASSERT_TRUE(phc) << phc.error();
  EXPECT_TRUE(verify_phc_password(*phc, cross_platform_password));
  for (std::string_view other : {"Kennwort fur beide Systeme ✓", "Kennwort für beide Systeme ✓ ", ""}) {
    EXPECT_FALSE(verify_phc_password(*phc, other)) << other;
  }
}

TEST_P(WrittenBy, TheVaultFileOpensToTheSameListingAndValues) {
  auto packet = testing::read_bytes(fixture("vault.enc"));
  ASSERT_FALSE(packet.empty());
  EXPECT_EQ(packet.front(), packet_v3);
  auto plaintext = decrypt_vault_packet(packet, cross_platform_password);
  ASSERT_TRUE(plaintext) << plaintext.error();
  auto salt = packet_session_salt(packet);
  ASSERT_TRUE(salt) << salt.error();

  VaultSession session;
  ASSERT_TRUE(session.open(cross_platform_password, *salt, plaintext->span()));
  auto listing = session.list_metadata();
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->size(), cross_platform_secrets.size());
  for (std::size_t i = 0; i < cross_platform_secrets.size(); ++i) {
    const auto& expected = cross_platform_secrets[i];
    EXPECT_EQ((*listing)[i].index, i);
    EXPECT_EQ((*listing)[i].name, expected.name);
    EXPECT_EQ((*listing)[i].path, expected.path);
    auto value = session.secret_value(i);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->view(), expected.value);
  }

  // Saved again here, it opens with the same password and keeps the file's salt.
  auto saved = session.export_packet();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(std::equal(packet.begin() + 1, packet.begin() + 17, saved->begin() + 1));
  auto reopened = decrypt_vault_packet(*saved, cross_platform_password);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(
      std::equal(plaintext->span().begin(), plaintext->span().end(), reopened->span().begin(), reopened->span().end()));
}

// Fixed password, salt and nonce: the vault key and the version-3 packet every build must give. Made by the
// Linux build and, independently, by Python's cryptography and argon2-cffi (tests/vectors/vault_vectors.py's
// libraries).
constexpr std::string_view fixed_password = "pässwörd ✓ 2026";
constexpr std::string_view fixed_salt = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
constexpr std::string_view fixed_nonce = "b0b1b2b3b4b5b6b7b8b9babb";
constexpr std::string_view fixed_plaintext = R"([{"name":"ключ","path":"p","value":"wert-€\n"}])";
constexpr std::string_view fixed_key = "604005190814f20d0f646a9ff840148b9675bb743427b6916bceb62d9d8f32ec";
constexpr std::string_view fixed_packet =
    "03a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babb45c587d46e3b15a97bfb67be81e10835b11ac8f6d1783bfc9bf806"
    "f7a5af455308f421236f89cdb078baacbb4a4aab968c2e1fd79e5b2ade90e1dbe127a7bf8af11fd838b6";

TEST(CrossPlatformVault, FixedInputsGiveTheCommittedKeyAndPacket) {
  auto salt_bytes = from_hex(fixed_salt);
  auto nonce_bytes = from_hex(fixed_nonce);
  auto key = derive_vault_key(fixed_password, salt_bytes);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(base::hex_lower(key->span()).view(), fixed_key);

  auto packet = seal_vault_packet(bytes_of(fixed_plaintext), key->span(), std::span<const std::uint8_t, 16>(salt_bytes),
                                  std::span<const std::uint8_t, 12>(nonce_bytes));
  ASSERT_TRUE(packet) << packet.error();
  EXPECT_EQ(base::hex_lower(*packet).view(), fixed_packet);

  auto opened = decrypt_vault_packet(from_hex(fixed_packet), fixed_password);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()), fixed_plaintext);
}

}  // namespace
}  // namespace quarn
