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
    base::set_wipe_observer([this](const void* data, std::size_t size) {
      auto bytes = static_cast<const unsigned char*>(data);
      releases.push_back({size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
    });
  }
  ~WipeRecorder() { base::set_wipe_observer(nullptr); }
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
    for (int i = 0; i < 20; ++i) grown.append("0123456789");  // several reallocations
    base::SecretBytes key(32);
    key.data()[0] = 0xAA;
    EXPECT_EQ(short_text.view(), "pw");
  }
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

}  // namespace
}  // namespace quarn
