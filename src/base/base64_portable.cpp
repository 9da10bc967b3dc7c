// Base64 written out, for the build without libsodium (Windows). It accepts and refuses exactly what
// libsodium's decoder does for the two forms we use: the standard alphabet only, no white space, unused bits
// of the last character zero, and in the padded form exactly the '=' the length asks for.
#include "base/base64.h"

namespace quarn::base {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned not_base64 = 0xFF;

unsigned value_of(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 26;
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return not_base64;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned group = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3F]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  unsigned group = unsigned{bytes[i]} << 16;
  if (rest == 2) group |= unsigned{bytes[i + 1]} << 8;
  text.push_back(alphabet[(group >> 18) & 0x3F]);
  text.push_back(alphabet[(group >> 12) & 0x3F]);
  if (rest == 2) text.push_back(alphabet[(group >> 6) & 0x3F]);
  if (padding == Base64Padding::padded) text.append(rest == 1 ? "==" : "=");
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  unsigned accumulated = 0;
  unsigned bits = 0;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    unsigned value = value_of(text[at]);
    if (value == not_base64) break;
    accumulated = ((accumulated << 6) | value) & 0xFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulated >> bits));
    }
  }
  // A lone last character, or one whose unused bits are set, is no Base64 of any bytes.
  if (bits > 4 || (accumulated & ((1u << bits) - 1)) != 0) return std::nullopt;
  if (padding == Base64Padding::padded) {
    for (unsigned missing = bits / 2; missing > 0; --missing, ++at) {
      if (at >= text.size() || text[at] != '=') return std::nullopt;
    }
  }
  if (at != text.size()) return std::nullopt;
  return bytes;
}

}  // namespace quarn::base
