#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::vault {

// One secret as the vault's plaintext holds it.
struct SecretItemWire {
  base::SecretString name;
  base::SecretString path;
  base::SecretString value;
};

// Reads the plaintext secret list: a JSON array of {"name","path","value"} objects (or arrays of the three
// strings), in array order. The error is the reader's text with its position; it never quotes the content.
[[nodiscard]] Result<std::vector<SecretItemWire>> json_parse_secret_list(std::span<const std::uint8_t> plaintext);

// Appends one secret as compact JSON: {"name":...,"path":...,"value":...} with standard escapes.
void write_secret_item(base::SecretBytes& out, std::string_view name, std::string_view path, std::string_view value);

// The bytes a JSON string of `text` takes, quotation marks included.
std::size_t json_string_size(std::string_view text);

}  // namespace quarn::vault
