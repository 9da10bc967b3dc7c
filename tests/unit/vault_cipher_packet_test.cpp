/*
 * Checks the vault cipher packets of versions 1, 2 and 3: the error text of each malformed packet,
 * decryption with a raw key, the fresh nonce of each encryption, tamper detection, the session
 * salt and, for all three versions, known-answer files and round trips. The version-3 layout
 * behind these checks is a version byte 3, a 16-byte salt at bytes 1 to 16, a 12-byte nonce at
 * bytes 17 to 28, then the sealed plaintext with 16 more bytes, so 45 bytes of overhead. Packets
 * come from the testing helpers or are zero-padded by with_tail.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/vault_packets.h"
#include "vault/cipher_packet.h"

namespace quarn {
namespace {

using namespace vault;
using testing::bytes_of;

constexpr std::string_view password = "correct horse battery staple";

std::string text_of(const base::SecretBytes& bytes) {
  // Views decrypted bytes as text, so EXPECT_EQ compares them with string literals and prints them
  // readably on failure.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Pads head with zeros up to total bytes, so a case spells out only its leading bytes:
// with_tail({3}, 29) is a version byte 3 followed by 28 zeros.
std::vector<std::uint8_t> with_tail(std::vector<std::uint8_t> head, std::size_t total) {
  head.resize(total, 0);
  return head;
}

struct FailureCase {
  const char* scenario;
  std::vector<std::uint8_t> packet;
  std::string expected;  // the whole text, or its prefix when it ends in ": "
};

// Every check of decryption, in the order it is met; the length checks come before any key derivation.
TEST(CipherPacket, EachMalformedPacketAnswersItsOwnText) {
  // Length limits read from these pairs: version 3 needs at least 29 bytes (1 + 16 salt + 12
  // nonce) and version 2 at least 13. For version 1 the first byte is the salt length and the
  // packet needs 1 + that length + 12 bytes, so a salt of 22 in 34 bytes falls one short while a
  // salt of 4 in 17 fits exactly. First bytes of 0, 4 and 22 all lead into these version-1 checks.
  // A v3 of 44 bytes passes the length check without room for a tag and fails only at decryption.
  const std::vector<FailureCase> cases = {
      {"empty", {}, "Empty cipher packet"},
      {"v2 of 12 bytes", with_tail({2}, 12), "Invalid v2 cipher packet length"},
      {"v3 of 28 bytes", with_tail({3}, 28), "Invalid v3 cipher packet length"},
      {"v1 salt of 22 in 34 bytes", with_tail({22}, 34), "Invalid v1 cipher packet length"},
      {"v1 empty salt in 12 bytes", with_tail({0}, 12), "Invalid v1 cipher packet length"},
      {"v1 empty salt in 13 bytes", with_tail({0}, 13), "Salt error: "},
      {"v1 salt not UTF-8", with_tail({4, 'a', 0xC3, 0x28, 'b'}, 17), "Invalid salt bytes"},
      {"v1 salt with a character outside B64", with_tail({4, 'a', 'b', 'c', '*'}, 17), "Salt error: "},
      {"v1 salt that is no Base64", with_tail({4, 'a', 'b', 'c', '-'}, 17), "Argon2 hashing failed: "},
      {"v1 salt of 3 bytes", with_tail({4, 'A', 'A', 'A', 'A'}, 17), "Argon2 hashing failed: "},
      {"v3 without room for the tag", with_tail({3}, 44), "Decryption failed (incorrect password or corrupted data)"},
      {"v3 of 29 bytes", with_tail({3}, 29), "Decryption failed (incorrect password or corrupted data)"},
      {"v2 of 13 bytes", with_tail({2}, 13), "Decryption failed (incorrect password or corrupted data)"},
  };
  // The salt cases reach three checks in turn: invalid UTF-8, a character outside the accepted set
  // ('*'), then Argon2 itself, which rejects '-' as no Base64 and 'AAAA' because it decodes to 3
  // bytes, below Argon2's minimum salt length.
  for (const auto& c : cases) {
    auto result = decrypt_vault_packet(c.packet, password);
    ASSERT_FALSE(result.has_value()) << c.scenario;
    // A prefix case also demands a cause after the colon, so a bare "Salt error: " would not pass.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(result.error().starts_with(c.expected) && result.error().size() > c.expected.size())
          << c.scenario << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.scenario;
    }
  }
}

TEST(CipherPacket, DecryptingWithAKeyDirectlyChecksVersionLengthAndKey) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 31> short_key{};
  auto v3 = with_tail({3}, 45);
  // The raw-key entry points check the version byte and the length themselves, and their texts
  // lack the word "length" that decrypt_vault_packet uses.
  EXPECT_EQ(decrypt_packet_v3(with_tail({3}, 28), key).error(), "Invalid v3 cipher packet");
  EXPECT_EQ(decrypt_packet_v3(with_tail({2}, 45), key).error(), "Invalid v3 cipher packet");
  EXPECT_EQ(decrypt_packet_v2(with_tail({2}, 12), key).error(), "Invalid v2 cipher packet");
  EXPECT_EQ(decrypt_packet_v2(with_tail({3}, 45), key).error(), "Invalid v2 cipher packet");
  // A 31-byte key gets a cipher-init error and not a tag failure, so the key length is checked
  // before any decryption.
  EXPECT_EQ(decrypt_packet_v3(v3, short_key).error(), "Cipher init error: invalid key length");
  EXPECT_EQ(decrypt_packet_v3(v3, key).error(), "Decryption failed (incorrect password or corrupted data)");
}

TEST(CipherPacket, EncryptionMakesAFreshNonceEveryTimeAndCarriesTheSalt) {
  // With the same key and salt for both packets, only the nonce and the sealed bytes can differ
  // between them.
  std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto key = derive_vault_key(password, salt);
  ASSERT_TRUE(key);
  auto first = encrypt_vault_packet(bytes_of("[]"), key->span(), std::span<const std::uint8_t, 16>(salt));
  auto second = encrypt_vault_packet(bytes_of("[]"), key->span(), std::span<const std::uint8_t, 16>(salt));
  ASSERT_TRUE(first && second);
  // 47 bytes is the 45 bytes of overhead plus the 2 bytes of "[]".
  EXPECT_EQ(first->size(), 47u);
  EXPECT_EQ((*first)[0], 3);
  EXPECT_TRUE(std::equal(salt.begin(), salt.end(), first->begin() + 1));
  // Bytes 17 to 28 are the nonce, and two encryptions under one key must not share it.
  EXPECT_NE(std::vector(first->begin() + 17, first->begin() + 29),
            std::vector(second->begin() + 17, second->begin() + 29));
  EXPECT_NE(*first, *second);
  EXPECT_EQ(text_of(*decrypt_vault_packet(*first, password)), "[]");
  EXPECT_EQ(text_of(*decrypt_vault_packet(*second, password)), "[]");
}

TEST(CipherPacket, FlippingAnyBitOfAV3PacketFailsAsAWrongPasswordWould) {
  auto packet = testing::make_v3_packet(password, bytes_of("[]"));
  // The key is derived once from the packet's own salt, so the bit loop below decrypts with it
  // directly and never derives a key per flipped bit.
  auto key = derive_vault_key(password, std::span(packet).subspan(1, 16));
  // A salt bit changes the derived key; nonce, ciphertext and tag bits are checked against the same key.
  for (std::size_t byte : {1u, 9u, 16u}) {
    auto damaged = packet;
    // Bytes 1, 9 and 16 are the first, a middle and the last salt byte.
    damaged[byte] ^= 0x10;
    EXPECT_EQ(decrypt_vault_packet(damaged, password).error(), packet_text::decryption_failed) << byte;
  }
  // Every bit from the nonce's first byte to the tag's last, eight trials per byte, must fail
  // authentication.
  for (std::size_t byte = 17; byte < packet.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      auto damaged = packet;
      damaged[byte] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_EQ(decrypt_packet_v3(damaged, key->span()).error(), packet_text::decryption_failed) << byte << ":" << bit;
    }
  }
}

TEST(CipherPacket, SessionSaltByVersion) {
  auto v3 = testing::make_v3_packet(password, bytes_of("[]"));
  // A version-3 session salt is bytes 1 to 16 of the packet.
  EXPECT_TRUE(std::equal(v3.begin() + 1, v3.begin() + 17, packet_session_salt(v3)->span().begin()));
  // Version 2 answers one fixed 16-byte salt, compared here as text, even for a packet that holds
  // only its version byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet_session_salt(std::vector<std::uint8_t>{2})->data()), 16),
            "org.pemberlytool");
  EXPECT_EQ(packet_session_salt({}).error(), "Empty cipher packet");
  // Only the salt is read, so 17 bytes suffice where decryption needs 29.
  EXPECT_EQ(packet_session_salt(with_tail({3}, 16)).error(), "Invalid v3 cipher packet length");
  EXPECT_TRUE(packet_session_salt(with_tail({3}, 17)).has_value());
  EXPECT_EQ(packet_session_salt(with_tail({22}, 40)).error(), "Legacy v1 vault has per-blob salt");
}

// One suite over every version: the independent vector, a round trip and a wrong password.
struct VersionCase {
  const char* fixture;
  // Builds a packet of its own version from a password and a plaintext, so one parameterized suite
  // covers every version.
  std::vector<std::uint8_t> (*make)(std::string_view, std::span<const std::uint8_t>);
};

class EveryPacketVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(EveryPacketVersion, DecryptsTheIndependentVectorByteForByte) {
  auto packet = testing::read_bytes(testing::vector_fixture(GetParam().fixture));
  auto expected = testing::read_text(testing::vector_fixture("known-answer-plaintext.json"));
  // These guards stop an empty read from being compared as if it were data.
  ASSERT_FALSE(packet.empty());
  ASSERT_FALSE(expected.empty());
  auto plaintext = decrypt_vault_packet(packet, password);
  ASSERT_TRUE(plaintext) << plaintext.error();
  EXPECT_EQ(text_of(*plaintext), expected);
}

TEST_P(EveryPacketVersion, RoundTripsAndRefusesAWrongPassword) {
  std::string list = R"([{"name":"a","path":"b","value":"c"}])";
  auto packet = GetParam().make(password, bytes_of(list));
  EXPECT_EQ(text_of(*decrypt_vault_packet(packet, password)), list);
  // The wrong password only lacks the last character, and it gets the same text as corrupted data.
  EXPECT_EQ(decrypt_vault_packet(packet, "correct horse battery stapl").error(),
            "Decryption failed (incorrect password or corrupted data)");
}

// Each instance is named from the fixture's second character, so "v1-known-answer.enc" gives "v1".
INSTANTIATE_TEST_SUITE_P(Versions, EveryPacketVersion,
                         ::testing::Values(VersionCase{"v1-known-answer.enc", testing::make_v1_packet},
                                           VersionCase{"v2-known-answer.enc", testing::make_v2_packet},
                                           VersionCase{"v3-known-answer.enc", testing::make_v3_packet}),
                         [](const auto& test) { return std::string("v") + test.param.fixture[1]; });

}  // namespace
}  // namespace quarn
