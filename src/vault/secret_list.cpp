/*
 * Converts between the vault's plaintext secret list and JSON. Parsing hands the three-field shape
 * to the record reader and builds one SecretItemWire per record. Writing emits one compact object
 * per secret. write_json_string and json_string_size both use short_escape, so the size counted
 * for a text is the number of bytes later written for it.
 */
#include "vault/secret_list.h"

#include <array>
#include <string_view>

#include "vault/record_reader.h"

namespace quarn::vault {
namespace {

// This order is the array order the reader accepts and the order of the texts handed to the
// callback: texts[0] is name, texts[1] path, texts[2] value.
constexpr std::array<std::string_view, 3> wire_fields = {"name", "path", "value"};
constexpr StringRecordShape wire_shape{"SecretItemWire", wire_fields};

// The escape of a byte that needs one, or empty: \" \\ \b \t \n \f \r, or \u00XX below U+0020.
std::string_view short_escape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return {};
  }
}

void write_json_string(base::SecretBytes& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (auto escape = short_escape(c); !escape.empty()) {
      out.append(escape);
    } else if (c < 0x20) {
      out.append("\\u00");
      out.push_back(static_cast<std::uint8_t>(hex[c >> 4]));
      out.push_back(static_cast<std::uint8_t>(hex[c & 0xF]));
    } else {
      // Bytes from 0x20 up, including every byte of a multi-byte UTF-8 sequence, are copied
      // unchanged.
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

Result<std::vector<SecretItemWire>> json_parse_secret_list(std::span<const std::uint8_t> plaintext) {
  std::vector<SecretItemWire> items;
  auto read =
      read_record_list_document(plaintext, wire_shape, Quoting::kind_only, [&](std::span<base::SecretString> texts) {
        items.push_back({std::move(texts[0]), std::move(texts[1]), std::move(texts[2])});
      });
  if (!read) return fail(std::move(read.error()));
  return items;
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Short escapes take 2 bytes, other control bytes 6, everything else 1. For "a\n\x01": 2 + 1 +
    // 2 + 6 = 11.
    size += !short_escape(c).empty() ? 2u : (c < 0x20 ? 6u : 1u);
  }
  return size;
}

void write_secret_item(base::SecretBytes& out, std::string_view name, std::string_view path, std::string_view value) {
  out.append("{\"name\":");
  write_json_string(out, name);
  out.append(",\"path\":");
  write_json_string(out, path);
  out.append(",\"value\":");
  write_json_string(out, value);
  out.push_back('}');
}

}  // namespace quarn::vault
