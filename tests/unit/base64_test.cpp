/*
 * Checks the Base64 encoder and decoder against the RFC 4648 vectors in both padded and unpadded
 * form, a round trip of all 256 byte values, and a table of texts the decoder must accept or
 * refuse. Each table is walked in a loop, and each entry is labelled by SCOPED_TRACE or by its
 * scenario text so that a failure names it. A refusal shows up as base64_decode returning an empty
 * optional.
 */
#include "base/base64.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

using base::Base64Padding;
using Bytes = std::vector<std::uint8_t>;

// Copies the text's characters byte for byte into a vector of uint8_t, so chars above 0x7F become
// their unsigned byte values.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// RFC 4648's test vectors, section 10, in both forms.
struct Encoding {
  std::string_view bytes;
  std::string_view padded;
  std::string_view unpadded;
};
// Each row gives the source bytes and the text in both padding forms. The empty input encodes to
// the empty string either way.
constexpr Encoding rfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfcVectorsInBothForms) {
  for (const auto& c : rfc4648) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(base::base64_encode(bytes_of(c.bytes), Base64Padding::padded), c.padded);
    EXPECT_EQ(base::base64_encode(bytes_of(c.bytes), Base64Padding::unpadded), c.unpadded);
    EXPECT_EQ(base::base64_decode(c.padded, Base64Padding::padded), bytes_of(c.bytes));
    EXPECT_EQ(base::base64_decode(c.unpadded, Base64Padding::unpadded), bytes_of(c.bytes));
  }
}

TEST(Base64, EveryByteValueAndBothHighCharactersRoundTrip) {
  // Holds the values 0 through 255 in order. The test asserts that its encoding contains '+' and
  // '/', the alphabet entries for 62 and 63.
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  auto text = base::base64_encode(all, Base64Padding::unpadded);
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(base::base64_decode(text, Base64Padding::unpadded), all);
  EXPECT_EQ(base::base64_decode(base::base64_encode(all, Base64Padding::padded), Base64Padding::padded), all);
}

// What the decoder accepts and refuses, the same on every platform (the Linux build decodes with libsodium,
// whose strictness stored PHC strings and salts have always met).
struct Decoding {
  const char* scenario;
  std::string_view text;
  Base64Padding padding;
  std::optional<std::string_view> bytes;  // nullopt: refused
};
constexpr auto padded = Base64Padding::padded;
constexpr auto unpadded = Base64Padding::unpadded;
// One byte leaves 4 spare bits in its second character, and two bytes leave 2 spare bits in their
// third. So 'Zh' and 'Zm9' carry nonzero spare bits, while 'Zg' and 'Zm8' do not. A single
// leftover character cannot hold a whole byte, so 'Z' and 'Zm9vY' are refused.
const Decoding decodings[] = {
    {"unpadded one byte", "/w", unpadded, "\xff"},
    {"unpadded two bytes", "//8", unpadded, "\xff\xff"},
    {"a lone last character", "Zm9vY", unpadded, std::nullopt},
    {"a lone character", "Z", unpadded, std::nullopt},
    {"unused bits set after one byte", "Zh", unpadded, std::nullopt},
    {"unused bits set after two bytes", "Zm9", unpadded, std::nullopt},
    {"padding where none is taken", "Zg==", unpadded, std::nullopt},
    {"one pad where none is taken", "Zm8=", unpadded, std::nullopt},
    {"URL-safe minus", "-w", unpadded, std::nullopt},
    {"URL-safe underscore", "_w", unpadded, std::nullopt},
    {"a dot", "Zm9v.", unpadded, std::nullopt},
    {"a leading space", " Zm9v", unpadded, std::nullopt},
    {"a trailing line break", "Zm9v\n", unpadded, std::nullopt},
    {"a space inside", "Zm 9v", unpadded, std::nullopt},
    {"a NUL inside", std::string_view("Zm\0v", 4), unpadded, std::nullopt},
    {"a byte above 0x7F", "Zm9v\xc3\xa9", unpadded, std::nullopt},
    {"padded, full groups", "Zm9vYmFy", padded, "foobar"},
    {"padded, missing both pads", "Zg", padded, std::nullopt},
    {"padded, missing one pad", "Zg=", padded, std::nullopt},
    {"padded, missing its pad", "Zm8", padded, std::nullopt},
    {"padded, one pad too many", "Zm8==", padded, std::nullopt},
    {"padded, a pad after a full group", "Zm9v=", padded, std::nullopt},
    {"padded, a group after the pads", "Zg==Zg==", padded, std::nullopt},
    {"padded, pads only", "==", padded, std::nullopt},
    {"padded, unused bits set", "Zh==", padded, std::nullopt},
    {"padded, a space between the pads", "Zg= =", padded, std::nullopt},
    {"padded, a line break after", "Zg==\n", padded, std::nullopt},
    {"padded, empty", "", padded, ""},
};

TEST(Base64, AcceptsAndRefusesTheSameTextsOnEveryPlatform) {
  for (const auto& c : decodings) {
    auto decoded = base::base64_decode(c.text, c.padding);
    // A nullopt expectation means the decode must fail. A present one must both succeed and match
    // byte for byte.
    if (!c.bytes) {
      EXPECT_FALSE(decoded.has_value()) << c.scenario;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.scenario;
    EXPECT_EQ(*decoded, bytes_of(*c.bytes)) << c.scenario;
  }
}

}  // namespace
}  // namespace quarn
