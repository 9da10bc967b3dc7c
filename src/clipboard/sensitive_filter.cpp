#include "clipboard/sensitive_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "base/white_space.h"

namespace quarn::clipboard {
namespace {

constexpr std::size_t max_checked_bytes = 20'000;
constexpr std::size_t token_min_bytes = 32;
constexpr std::size_t token_max_bytes = 256;
constexpr double token_min_entropy = 4.2;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_upper_case(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower_case(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_alnum(char c) { return ascii_upper_case(c) || ascii_lower_case(c) || (c >= '0' && c <= '9'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// One pass over the text instead of one per marker: at each byte, only the markers that can start with
// it (in either letter case) are compared.
bool contains_marker(std::string_view text) {
  static const auto starting_with = [] {
    std::array<std::uint32_t, 256> masks{};
    for (std::size_t i = 0; i < SENSITIVE_MARKERS.size(); ++i) {
      char first = SENSITIVE_MARKERS[i].front();
      masks[static_cast<std::uint8_t>(ascii_upper(first))] |= 1u << i;
      masks[static_cast<std::uint8_t>(ascii_lower(first))] |= 1u << i;
    }
    return masks;
  }();
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (std::uint32_t mask = starting_with[static_cast<std::uint8_t>(text[at])]; mask != 0; mask &= mask - 1) {
      std::string_view marker = SENSITIVE_MARKERS[static_cast<std::size_t>(std::countr_zero(mask))];
      if (text.size() - at >= marker.size() && equal_ignoring_case(text.substr(at, marker.size()), marker)) return true;
    }
  }
  return false;
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

bool token_character(char c) {
  return ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_';
}

// Shannon entropy of the byte values, in bits per byte.
double byte_entropy(std::string_view text) {
  std::array<std::size_t, 256> counts{};
  for (char c : text) ++counts[static_cast<std::uint8_t>(c)];
  auto length = static_cast<double>(text.size());
  double sum = 0.0;
  for (std::size_t count : counts) {
    if (count == 0) continue;
    double p = static_cast<double>(count) / length;
    sum -= p * std::log2(p);
  }
  return sum;
}

}  // namespace

bool looks_like_identifier(std::string_view text) {
  if (text.size() < 8 || text.size() > 55) return false;
  bool upper = false;
  bool lower = false;
  for (char c : text) {
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
    upper = upper || ascii_upper_case(c);
    lower = lower || ascii_lower_case(c);
  }
  return upper && lower;
}

bool should_filter(std::string_view text) {
  if (text.size() > max_checked_bytes) return true;
  std::string_view t = base::trim_white_space(text);
  if (t.empty()) return true;
  if (contains_marker(t)) return true;
  if (contains(t, '@') && contains(t, '.')) return false;
  if (contains(t, ' ') || contains(t, '\n') || contains(t, '\t')) return false;
  if (t.find("://") != std::string_view::npos) return false;
  for (std::string_view ending : {".md", ".ts", ".tsx", ".json"}) {
    if (t.ends_with(ending)) return false;
  }
  if (looks_like_identifier(t)) return false;
  if (t.size() < token_min_bytes || t.size() > token_max_bytes) return false;
  if (base::contains_white_space(t) || contains(t, '@')) return false;
  if (!std::ranges::all_of(t, token_character)) return false;
  return byte_entropy(t) >= token_min_entropy;
}

}  // namespace quarn::clipboard
