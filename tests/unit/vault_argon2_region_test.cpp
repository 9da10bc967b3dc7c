/*
 * Checks that Argon2 run inside a preallocated region gives the same 32-byte keys as libargon2's
 * own allocation, as the RFC 9106 answers where they exist, and as argon2_raw on each backend it
 * can use. After each run, the region must be zero over the blocks used. The vectors cover the RFC
 * cases with secret and associated data, the vault's default parameters, other variants, version
 * 0x10 and a memory size beyond the region. A last test runs two threads through the shared region
 * at once and expects each to get its own key.
 */
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <argon2.h>
#include <gtest/gtest.h>

#include "support/test_files.h"
#include "vault/argon2_region.h"
#include "vault/key_derivation.h"

namespace quarn {
namespace {

using namespace vault;

using Bytes = std::vector<std::uint8_t>;
using testing::from_hex;

Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct Vector {
  const char* name;
  Argon2Params params;
  Bytes password;
  Bytes salt;
  Bytes secret;
  Bytes associated;
  // The RFC vectors carry both secret and associated data; the vault's own vectors carry neither.
  std::string expected_hex;  // empty: no published answer, compared with today's paths only

  // A view over the password bytes, valid only while this Vector lives.
  [[nodiscard]] std::string_view password_text() const {
    return {reinterpret_cast<const char*>(password.data()), password.size()};
  }
  [[nodiscard]] argon2_type type() const { return argon2_type_of(params.variant); }
};

Argon2Params params_of(Argon2Variant variant, std::uint32_t version, std::uint32_t memory_kib, std::uint32_t passes,
                       std::uint32_t lanes) {
  // Designated initialisers must follow Argon2Params' member order.
  return {.variant = variant, .version = version, .memory_kib = memory_kib, .passes = passes, .lanes = lanes};
}

// RFC 9106's three vectors (with secret and associated data, which only the context takes), and the
// parameters the vault reads: its own, Argon2i and Argon2d records, a version-16 record, and one larger
// than the region.
std::vector<Vector> vectors() {
  // RFC inputs are 32 bytes of 1, 16 of 2, 8 of 3 and 12 of 4.
  Bytes rfc_password = repeated(1, 32), rfc_salt = repeated(2, 16), rfc_secret = repeated(3, 8),
        rfc_ad = repeated(4, 12);
  Bytes password = bytes_of("correct horse battery staple"), salt = from_hex("009e604a6e419cd6a010ed980eea3d8a");
  using enum Argon2Variant;
  // Order matters: the thread test takes all[3], the vault-key vector with default Argon2Params.
  return {
      {"RFC 9106 Argon2id", params_of(argon2id, 0x13, 32, 3, 4), rfc_password, rfc_salt, rfc_secret, rfc_ad,
       "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
      {"RFC 9106 Argon2i", params_of(argon2i, 0x13, 32, 3, 4), rfc_password, rfc_salt, rfc_secret, rfc_ad,
       "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
      {"RFC 9106 Argon2d", params_of(argon2d, 0x13, 32, 3, 4), rfc_password, rfc_salt, rfc_secret, rfc_ad,
       "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
      {"vault key", Argon2Params{}, password, salt, {}, {}, ""},
      {"Argon2i record", params_of(argon2i, 0x13, 19456, 3, 1), password, salt, {}, {}, ""},
      {"Argon2d record", params_of(argon2d, 0x13, 19456, 2, 1), password, salt, {}, {}, ""},
      {"version-16 record", params_of(argon2id, 0x10, 4096, 2, 2), password, salt, {}, {}, ""},
      {"larger than the region", params_of(argon2id, 0x13, 24576, 1, 1), password, salt, {}, {}, ""},
  };
}

// Empty secret or associated data becomes a null pointer with length 0; the context points into
// out and vector, so both must outlive it.
argon2_context context_of(Vector& vector, Bytes& out) {
  auto context = argon2_context_of(vector.params, vector.password_text(), vector.salt, out);
  context.secret = vector.secret.empty() ? nullptr : vector.secret.data();
  context.secretlen = static_cast<std::uint32_t>(vector.secret.size());
  context.ad = vector.associated.empty() ? nullptr : vector.associated.data();
  context.adlen = static_cast<std::uint32_t>(vector.associated.size());
  return context;
}

// Today's libargon2 path: the library's own allocation.
Bytes heap_hash(Vector& vector) {
  Bytes out(32);
  auto context = context_of(vector, out);
  // argon2_ctx allocates and frees its own memory, giving the reference answer for vectors without
  // a published one.
  EXPECT_EQ(argon2_ctx(&context, vector.type()), ARGON2_OK) << vector.name;
  return out;
}

Bytes region_hash(Vector& vector, Argon2Region* region) {
  Bytes out(32);
  auto context = context_of(vector, out);
  // A region given explicitly is used directly; a null pointer selects the process's shared region
  // instead.
  EXPECT_EQ(region != nullptr ? argon2_in_region(context, vector.type(), region)
                              : argon2_in_shared_region(context, vector.type()),
            ARGON2_OK)
      << vector.name;
  return out;
}

// What argon2_raw answers on a backend, for a vector it can take (no secret, no associated data).
Bytes raw_hash(const Vector& vector, Argon2Backend backend) {
  Bytes out(32);
  // argon2_raw takes no secret or associated data, so only the vault's vectors reach it.
  EXPECT_TRUE(argon2_raw(vector.params, vector.password_text(), vector.salt, out, backend)) << vector.name;
  return out;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

TEST(Argon2Region, GivesTheKeysOfTodaysDerivationAndIsZeroAfterwards) {
  Argon2Region region(vault_argon2_region_size);
  ASSERT_TRUE(region.mapped());
  for (auto& vector : vectors()) {
    SCOPED_TRACE(vector.name);
    // Without a published answer the heap path defines the expected key; with one, the heap path
    // is also checked against the RFC.
    Bytes expected = vector.expected_hex.empty() ? heap_hash(vector) : from_hex(vector.expected_hex);
    if (!vector.expected_hex.empty()) {
      EXPECT_EQ(heap_hash(vector), expected);
    }
    // Filling with 0xa5 lets zeros afterwards prove the blocks were wiped, and an untouched 0xa5
    // prove nothing was computed there.
    std::fill_n(region.data(), region.size(), 0xa5);
    EXPECT_EQ(region_hash(vector, &region), expected);
    // used is memory_kib × 1024 in size_t, for example 19456 KiB gives 19,922,944 bytes; the
    // size_t operand keeps the product from wrapping in 32 bits.
    if (std::size_t used = vector.params.memory_kib * std::size_t{1024}; used <= region.size()) {
      EXPECT_TRUE(all_zero(region.bytes().first(used))) << "the blocks were left in the region";
    } else {
      // The larger vector must still give the right key at the call above, yet leave the region's
      // first byte as filled.
      EXPECT_EQ(region.bytes()[0], 0xa5) << "too large for the region, yet computed in it";
    }
    EXPECT_EQ(region_hash(vector, nullptr), expected);
    // Only the RFC vectors have a secret, and argon2_raw cannot take them.
    if (!vector.secret.empty()) continue;
    EXPECT_EQ(raw_hash(vector, Argon2Backend::fastest), expected);
    EXPECT_EQ(raw_hash(vector, Argon2Backend::libargon2_heap), expected);
    // libsodium computed the vault key before; it takes version 19, one lane and a 16-byte salt only.
    if (vector.params.version == 0x13 && vector.params.lanes == 1 && vector.params.variant != Argon2Variant::argon2d) {
      EXPECT_EQ(raw_hash(vector, Argon2Backend::libsodium), expected);
    }
  }
}

// The vault's derivation with default parameters must equal argon2_raw on the libsodium backend
// for the same password and salt.
TEST(Argon2Region, TheVaultKeyIsTodaysKey) {
  auto salt = from_hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  auto key = derive_vault_key("correct horse battery staple", salt);
  ASSERT_TRUE(key);
  Bytes today(32);
  ASSERT_TRUE(argon2_raw(Argon2Params{}, "correct horse battery staple", salt, today, Argon2Backend::libsodium));
  EXPECT_TRUE(std::equal(today.begin(), today.end(), key->span().begin(), key->span().end()));
}

// Two unlock attempts on two workers derive at once through the process's region.
TEST(Argon2Region, TwoThreadsDerivingAtOnceGetTheirOwnKeys) {
  auto all = vectors();
  // Both workers start from the vault-key vector; the second gets a different password.
  std::vector<Vector> pair{all[3], all[3]};
  pair[1].password = bytes_of("another password entirely");
  const std::vector<Bytes> expected{heap_hash(pair[0]), heap_hash(pair[1])};
  // Distinct expected keys make any mix-up of results between the threads visible.
  ASSERT_NE(expected[0], expected[1]);
  constexpr int rounds = 3;
  std::vector<std::vector<Bytes>> got(2);
  // A gate of our own rather than std::latch: mingw's libstdc++ 12 waits on atomics through a pool that can lose
  // a wake-up (GCC PR 106183), and a thread left in arrive_and_wait never returns.
  std::mutex gate;
  std::condition_variable opened;
  // arrived is only read and written under gate.
  int arrived = 0;
  auto derive = [&](std::size_t who) {
    {
      std::unique_lock lock(gate);
      // The second arrival wakes the first; the predicate also lets a thread that arrives second
      // pass without waiting.
      if (++arrived == 2) opened.notify_all();
      opened.wait(lock, [&] { return arrived == 2; });
    }
    // Only after both have passed the gate, each worker derives three times on the fastest
    // backend, so the derivations overlap.
    for (int round = 0; round < rounds; ++round) got[who].push_back(raw_hash(pair[who], Argon2Backend::fastest));
  };
  std::thread first(derive, std::size_t{0}), second(derive, std::size_t{1});
  first.join();
  second.join();
  // Every one of a thread's three keys must match its own password's heap result.
  for (std::size_t who = 0; who < 2; ++who) {
    for (const auto& key : got[who]) EXPECT_EQ(key, expected[who]) << "thread " << who;
  }
}

}  // namespace
}  // namespace quarn
