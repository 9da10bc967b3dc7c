#include "platform/random.h"

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Nonces and salts come from here: two draws never agree, and no draw leaves its buffer as it was.
TEST(Random, FillsWholeBuffersWithFreshBytesEveryTime) {
  for (std::size_t size : {12u, 16u, 4096u, 1u << 20}) {
    std::vector<std::uint8_t> first(size, 0), second(size, 0);
    platform::random_bytes(first);
    platform::random_bytes(second);
    EXPECT_NE(first, second) << size;
    // The last bytes are filled too: twelve zero bytes at the end would be a short fill.
    EXPECT_FALSE(std::all_of(first.end() - 12, first.end(), [](std::uint8_t b) { return b == 0; })) << size;
  }
}

}  // namespace
}  // namespace quarn
