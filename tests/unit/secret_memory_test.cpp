/*
 * Checks the secret-memory helpers: SecretString and SecretBytes leave their storage zeroed when
 * it is released, SecretString::take wipes the plain string it takes from, equal_in_constant_time
 * compares blocks byte for byte, and hex_lower writes lowercase hex. WipeRecorder hooks the
 * process-wide wipe observer for its lifetime, so every release during a test can be checked for
 * all-zero bytes.
 */
#include "base/secret_memory.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Records every wiped release and whether it was all zero when released.
class WipeRecorder {
 public:
  WipeRecorder() {
    // The observer receives each wiped block's address and size; it records the size and whether
    // every byte was zero at that moment.
    base::set_wipe_observer([this](const void* data, std::size_t size) {
      auto bytes = static_cast<const unsigned char*>(data);
      releases.push_back({size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
    });
  }
  // Clears the observer so no later release calls a lambda holding a pointer to a destroyed
  // recorder.
  ~WipeRecorder() { base::set_wipe_observer(nullptr); }
  // Copying is deleted because the observer captures this; a copy would not be the object being
  // filled.
  WipeRecorder(const WipeRecorder&) = delete;
  WipeRecorder& operator=(const WipeRecorder&) = delete;

  struct Release {
    std::size_t size;
    bool zero;
  };
  std::vector<Release> releases;
};

TEST(SecretMemory, EveryBlockIsZeroAtReleaseIncludingGrowthAndShortTexts) {
  WipeRecorder recorder;
  {
    base::SecretString short_text("pw");  // would sit in a small buffer in std::string
    base::SecretString grown("sk-");
    // Twenty appends take the text from 3 to 203 characters, forcing several reallocations whose
    // old blocks must also be wiped.
    for (int i = 0; i < 20; ++i) grown.append("0123456789");  // several reallocations
    base::SecretBytes key(32);
    key.data()[0] = 0xAA;
    EXPECT_EQ(short_text.view(), "pw");
  }
  // At least four releases: the three objects leaving the scope plus at least one block dropped
  // while grown was growing.
  ASSERT_GE(recorder.releases.size(), 4u);
  for (const auto& release : recorder.releases) EXPECT_TRUE(release.zero) << release.size;
}

TEST(SecretMemory, TakingAPlainTextWipesTheSource) {
  std::string plain(100, 'x');
  const char* buffer = plain.data();
  auto secret = base::SecretString::take(plain);
  EXPECT_EQ(secret.size(), 100u);
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(std::all_of(buffer, buffer + 100, [](char c) { return c == 0; }));
}

TEST(SecretMemory, ComparesWholeBlocksAndWritesLowerCaseHex) {
  struct Case {
    const char* name;
    std::string first, second;
    bool equal;
  };
  const Case cases[] = {
      {"same", "0123456789abcdef", "0123456789abcdef", true},
      {"first byte differs", "x123456789abcdef", "0123456789abcdef", false},
      {"last byte differs", "0123456789abcdeF", "0123456789abcdef", false},
      {"only the high bit differs", "\x80", std::string(1, '\0'), false},
      {"nothing to compare", "", "", true},
  };
  for (const auto& c : cases) {
    // Every row has equal-length inputs, so the first size serves both; the empty row compares
    // zero bytes and counts as equal.
    EXPECT_EQ(base::equal_in_constant_time(c.first.data(), c.second.data(), c.first.size()), c.equal) << c.name;
  }
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  // Five bytes give ten hex digits, two per byte, with leading zeros kept, as in 0x0f becoming
  // "0f".
  EXPECT_EQ(base::hex_lower(bytes).view(), "000fa5ff10");
  EXPECT_EQ(base::hex_lower({}).view(), "");
}

}  // namespace
}  // namespace quarn
