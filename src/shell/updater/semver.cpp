/*
 * Parses semantic version text into SemVer and ranks two versions. parse_semver peels the text
 * from the right: first the build metadata after the first '+', then the pre-release identifiers
 * after the first '-', then exactly three dot-separated numbers. compare_semver ranks the numbers
 * first and then hands each pre-release identifier pair to compare_identifier.
 */
#include "shell/updater/semver.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace quarn::shell::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, within 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
  // Leading zeros are refused, so "01" fails. A value too large for 64 bits makes from_chars
  // report out-of-range, and the function then returns false.
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Always returns at least one part: "" gives {""} and "1..2" gives {"1","","2"}. An empty
// identifier from a doubled or trailing separator therefore reaches the callers' checks, which
// refuse it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Equal-length digit strings without leading zeros compare as numbers; no overflow possible.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts below an alphanumeric one, e.g. "1" < "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("invalid version \"{}\"", text.substr(0, 64))); };
  std::string_view rest = text;
  // Only a lowercase 'v' is stripped, and the 256-character limit counts what remains after it.
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  if (rest.size() > 256) return invalid();

  SemVer version;
  // The build is cut off first, so a '-' inside build metadata, as in "1.0.0+a-b", is not read as
  // the start of a pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (!is_identifier(id)) return invalid();
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      // Digit-only pre-release identifiers such as "01" are refused here, while build identifiers
      // may keep their leading zeros.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id.front() == '0')) return invalid();
      version.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  std::vector<std::string_view> core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
      !read_number(core[2], version.patch)) {
    return invalid();
  }
  return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any of its pre-releases.
  if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
  if (a.pre_release.empty()) return std::strong_ordering::greater;
  if (b.pre_release.empty()) return std::strong_ordering::less;
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace quarn::shell::updater
