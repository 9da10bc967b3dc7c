/*
 * Base64 through libsodium, the padding choice mapped to its original-alphabet variants with or
 * without padding.
 */
#include "base/base64.h"

#include <sodium.h>

namespace quarn::base {
namespace {

int variant(Base64Padding padding) {
  return padding == Base64Padding::padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding) {
  std::string text(sodium_base64_encoded_len(bytes.size(), variant(padding)), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant(padding));
  text.resize(text.size() - 1);  // the terminator
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding) {
  if (sodium_init() < 0) return std::nullopt;
  // Room for every full group of four characters plus one partial group: 8 characters give 9 bytes
  // of space where 6 are needed.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  // Success alone is not enough: the decoder must also have consumed every character, so trailing
  // text makes the whole decode fail.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end, variant(padding)) !=
          0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace quarn::base
