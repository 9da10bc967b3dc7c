/*
 * Reads typed arguments from a command's payload and builds the rejection texts the page gets.
 * member() looks a key up in a JSON object payload and refuses a bytes payload outright; the typed
 * readers then turn absence into a missing-key text or an empty optional, and a wrong type into an
 * invalid-type text.
 */
#include "base/command_args.h"

#include <fmt/format.h>

#include "base/json_describe.h"

namespace quarn::base {
namespace {

std::string invalid_type(const Json& value, std::string_view expected) {
  // A JSON string that is no text: the right type, a value no text can hold.
  if (is_unpaired_surrogate(value) && expected == "a string") {
    return fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected);
  }
  // Every other mismatch, including an unpaired surrogate where a boolean or u64 was asked for,
  // reads as an invalid type.
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

}  // namespace

std::string ArgReader::rejection(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string ArgReader::missing(std::string_view key) const {
  // Key and command appear twice, in the wrapper and in the reason: key `name` of command `open`
  // gives "invalid args `name` for command `open`: command open missing required key name".
  return rejection(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<const Json*> ArgReader::member(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return fail(rejection(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  const auto& json = std::get<Json>(payload_);
  // A payload that is JSON but not an object has no members, so every key reads as absent.
  if (!json.is_object()) return nullptr;
  auto found = json.find(key);
  if (found == json.end()) return nullptr;
  return &*found;
}

Result<const std::string*> ArgReader::string_member(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  if (*value == nullptr) return fail(missing(key));
  if (!(*value)->is_string()) return fail(rejection(key, invalid_type(**value, "a string")));
  return &(*value)->get_ref<const std::string&>();
}

Result<std::string> ArgReader::text(std::string_view key) const {
  auto value = string_member(key);
  if (!value) return fail(value.error());
  return **value;
}

Result<base::SecretString> ArgReader::secret_text(std::string_view key) const {
  auto value = string_member(key);
  if (!value) return fail(value.error());
  return base::SecretString(**value);
}

Result<bool> ArgReader::flag(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  if (*value == nullptr) return fail(missing(key));
  if (!(*value)->is_boolean()) return fail(rejection(key, invalid_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  // An explicit null counts as absent here, unlike the required text readers, which reject null as
  // the wrong type.
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return fail(rejection(key, invalid_type(**value, "a string")));
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::uint64_t> ArgReader::index(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  if (*value == nullptr) return fail(missing(key));
  const Json& json = **value;
  if (json.is_number_unsigned()) return json.get<std::uint64_t>();
  // A signed integer is taken only when not negative: 5 becomes 5, -1 is refused as an invalid
  // value; a float or text is an invalid type.
  if (json.is_number_integer()) {
    std::int64_t number = json.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return fail(rejection(key, fmt::format("invalid value: integer `{}`, expected u64", number)));
  }
  return fail(rejection(key, invalid_type(json, "u64")));
}

}  // namespace quarn::base
