// The cipher and digest behind the vault, against published known answers. Both builds run these: OpenSSL
// computes on Linux and BCrypt on Windows, so equal answers here mean either build reads the other's vaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "vault/aes_gcm.h"
#include "vault/sha256.h"

namespace quarn {
namespace {

using namespace vault;
using testing::from_hex;
using Bytes = std::vector<std::uint8_t>;

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

struct GcmVector {
  const char* name;
  std::string_view key, nonce, plaintext, ciphertext, tag;
};

// The AES-256 test cases without associated data of McGrew & Viega, "The Galois/Counter Mode of Operation
// (GCM)", revised 2005, Appendix B (test cases 13 to 15; the same as NIST SP 800-38D's examples).
const GcmVector gcm_vectors[] = {
    {"test case 13: empty plaintext", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"test case 14: one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"test case 15: four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

std::array<std::uint8_t, gcm_nonce_size> nonce_of(std::string_view hex) {
  std::array<std::uint8_t, gcm_nonce_size> nonce{};
  auto bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), nonce.begin());
  return nonce;
}

TEST(AesGcm, SealsAndOpensThePublishedVectors) {
  for (const auto& v : gcm_vectors) {
    SCOPED_TRACE(v.name);
    auto key = from_hex(v.key);
    auto nonce = nonce_of(v.nonce);
    Bytes prefix{0xEE};  // sealing appends after what the buffer holds
    ASSERT_TRUE(aes256gcm_encrypt(key, nonce, from_hex(v.plaintext), prefix));
    EXPECT_EQ(hex_of(prefix), "ee" + std::string(v.ciphertext) + std::string(v.tag));

    auto opened = aes256gcm_decrypt(key, nonce, from_hex(std::string(v.ciphertext) + std::string(v.tag)));
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(hex_of(opened->span()), v.plaintext);
  }
}

// Any changed bit of key, nonce, ciphertext or tag gives no plaintext: also for an empty plaintext, where a
// cipher asked without an output buffer might only report sizes and check nothing.
TEST(AesGcm, RefusesEveryTamperedInput) {
  for (const auto& v : gcm_vectors) {
    SCOPED_TRACE(v.name);
    auto sealed = from_hex(std::string(v.ciphertext) + std::string(v.tag));
    auto key = from_hex(v.key);
    auto nonce = nonce_of(v.nonce);
    auto refused = [&](std::span<const std::uint8_t> k, const std::array<std::uint8_t, 12>& n, const Bytes& s) {
      auto opened = aes256gcm_decrypt(k, n, s);
      return !opened && opened.error().stage == CipherError::Stage::operation;
    };
    for (std::size_t bit : {std::size_t{0}, sealed.size() * 8 - 1, sealed.size() * 4}) {
      auto changed = sealed;
      changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_TRUE(refused(key, nonce, changed)) << "bit " << bit;
    }
    auto other_key = key;
    other_key[31] ^= 0x80;
    EXPECT_TRUE(refused(other_key, nonce, sealed));
    auto other_nonce = nonce;
    other_nonce[0] ^= 1;
    EXPECT_TRUE(refused(key, other_nonce, sealed));
    EXPECT_TRUE(refused(key, nonce, Bytes(sealed.begin(), sealed.end() - 1))) << "a shortened tag";
  }
}

TEST(AesGcm, RefusesABadKeyLengthAndATooShortInputWithTheirOwnTexts) {
  std::array<std::uint8_t, 12> nonce{};
  Bytes out;
  for (std::size_t size : {0u, 16u, 31u, 33u}) {
    auto sealed = aes256gcm_encrypt(Bytes(size), nonce, from_hex("00"), out);
    ASSERT_FALSE(sealed) << size;
    EXPECT_EQ(sealed.error().stage, CipherError::Stage::init);
    EXPECT_EQ(sealed.error().text, "invalid key length");
    EXPECT_TRUE(out.empty());
    auto opened = aes256gcm_decrypt(Bytes(size), nonce, Bytes(32));
    ASSERT_FALSE(opened) << size;
    EXPECT_EQ(opened.error().stage, CipherError::Stage::init);
  }
  auto opened = aes256gcm_decrypt(Bytes(32), nonce, Bytes(15));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().stage, CipherError::Stage::operation);
  EXPECT_EQ(opened.error().text, "nothing to authenticate");
}

// A large input crosses every internal block and piece boundary the same way on both.
TEST(AesGcm, ALargeInputRoundTrips) {
  Bytes plaintext(3 * 1024 * 1024 + 5);
  for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 131 + 7);
  Bytes key(32, 0x42);
  std::array<std::uint8_t, 12> nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes sealed;
  ASSERT_TRUE(aes256gcm_encrypt(key, nonce, plaintext, sealed));
  ASSERT_EQ(sealed.size(), plaintext.size() + gcm_tag_size);
  auto opened = aes256gcm_decrypt(key, nonce, sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(std::equal(plaintext.begin(), plaintext.end(), opened->span().begin(), opened->span().end()));
}

// FIPS 180-2, Appendix B (one block, two blocks, a million "a"), and the empty message.
TEST(Sha256, GivesThePublishedDigests) {
  struct Case {
    const char* name;
    std::string message;
    std::string_view digest;
  };
  const Case cases[] = {
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const auto& c : cases) {
    auto digest = sha256(testing::bytes_of(c.message));
    ASSERT_TRUE(digest) << c.name;
    EXPECT_EQ(hex_of(digest->span()), c.digest) << c.name;
    EXPECT_EQ(base::hex_lower(digest->span()).view(), c.digest) << c.name;
  }
}

}  // namespace
}  // namespace quarn
