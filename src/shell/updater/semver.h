#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quarn::shell::updater {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release identifiers and build metadata.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
  std::string build;                     // ignored by ordering
};

// Reads a version; a leading "v" (as in release tags) is accepted.
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

// Precedence as semantic versioning orders it: build metadata does not count, a pre-release sorts before its
// release, numeric identifiers compare as numbers and sort before alphanumeric ones.
[[nodiscard]] std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quarn::shell::updater
