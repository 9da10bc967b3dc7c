/*
 * Checks version parsing and ordering: every pair in an ascending list compares as its positions
 * do, build metadata and a leading "v" do not affect comparison, and a set of malformed strings is
 * refused.
 */
#include "shell/updater/semver.h"

#include <gtest/gtest.h>

namespace quarn::shell::updater {
namespace {

// A parse failure is recorded and yields a default SemVer, so the comparison loops keep running.
SemVer v(std::string_view text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SemVer{});
}

TEST(SemVerTest, OrdersByPrecedence) {
  // Ascending; includes the running "1.0.0-alpha.1" and numeric identifiers that differ from text order.
  const char* ascending[] = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.2", "1.0.0-alpha.10", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",          "1.0.1",
      "1.1.0",      "2.0.0",        "10.0.0"};
  // Every ordered pair is compared, so equality may appear only on the diagonal; for example
  // "1.0.0-alpha.2" must sort before "1.0.0-alpha.10" although it comes later as text.
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      EXPECT_EQ(compare_semver(v(ascending[i]), v(ascending[j])), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVerTest, BuildMetadataAndTagPrefixDoNotCount) {
  EXPECT_EQ(compare_semver(v("1.0.0-alpha.1+build.7"), v("1.0.0-alpha.1")), std::strong_ordering::equal);
  EXPECT_EQ(compare_semver(v("v1.0.0-alpha.1"), v("1.0.0-alpha.1")), std::strong_ordering::equal);
}

TEST(SemVerTest, RefusesMalformedVersions) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0 ",
                           " 1.0.0", "1.x.0", "-1.0.0", "1.0.0-alpha_1", "18446744073709551616.0.0", "vv1.0.0"}) {
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quarn::shell::updater
