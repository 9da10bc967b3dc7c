#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace quarn::base {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

unsigned char byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// How many bytes of the sequence at the start are well formed so far, following the table of
// well-formed byte sequences; `complete` says whether they make a whole code point.
struct Prefix {
  std::size_t length;
  bool complete;
  char32_t value;
};

Prefix well_formed_prefix(std::string_view bytes) {
  const unsigned char lead = byte_at(bytes, 0);
  if (lead < 0x80) return {1, true, lead};
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, false, 0};
  }
  std::size_t taken = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (taken >= bytes.size()) return {taken, false, 0};
    const unsigned char next = byte_at(bytes, taken);
    const unsigned char lo = k == 0 ? low : 0x80;
    const unsigned char hi = k == 0 ? high : 0xBF;
    if (next < lo || next > hi) return {taken, false, 0};
    value = (value << 6) | (next & 0x3Fu);
    ++taken;
  }
  return {taken, true, value};
}

}  // namespace

std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const Prefix prefix = well_formed_prefix(bytes);
  if (!prefix.complete) return std::nullopt;
  return DecodedCodePoint{prefix.value, prefix.length};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Notes are mostly ASCII: step over it 32 bytes at a time.
    if (i + 32 <= bytes.size()) {
      std::uint64_t words[4];
      std::memcpy(words, bytes.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (byte_at(bytes, i) < 0x80) {
      ++i;
      continue;
    }
    const Prefix prefix = well_formed_prefix(bytes.substr(i));
    if (!prefix.complete) return false;
    i += prefix.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Prefix prefix = well_formed_prefix(bytes.substr(i));
    if (prefix.complete) {
      text.append(bytes.substr(i, prefix.length));
      i += prefix.length;
    } else {
      text.append(replacement);
      i += prefix.length == 0 ? 1 : prefix.length;
    }
  }
  return text;
}

bool has_control_character(std::string_view text) {
  bool found = false;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    found = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    return !found;
  });
  return found;
}

}  // namespace quarn::base
