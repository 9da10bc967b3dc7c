#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::vault {

// A record of string fields as the stored JSON files hold it: an object (keys in any order, each field once,
// unknown keys skipped with their values) or an array of the fields in order.
struct StringRecordShape {
  std::string_view name;  // for "expected struct {name}"
  std::span<const std::string_view> fields;
};

// How a reader names a value of the wrong type: with its content ("string \"x\"", "integer `5`"), or by its
// kind only ("string", "integer"), for input that may hold secrets.
enum class Quoting { content, kind_only };

// Reads a whole JSON document that is one record into `out` (one text per field). Errors are the reader's
// texts ending in " at line L column C"; white space may surround the value, anything else after it fails
// with "trailing characters".
[[nodiscard]] Status read_record_document(std::span<const std::uint8_t> input, const StringRecordShape& shape,
                                          Quoting quoting, std::span<base::SecretString> out);

// Reads a whole JSON document that is an array of records, handing each record's texts to `take` in order.
[[nodiscard]] Status read_record_list_document(std::span<const std::uint8_t> input, const StringRecordShape& shape,
                                               Quoting quoting,
                                               const std::function<void(std::span<base::SecretString>)>& take);

}  // namespace quarn::vault
