/*
 * Reads typed command arguments from an IPC payload that is either JSON or raw bytes. member()
 * looks up a key, and each typed reader checks the value's JSON type against the one it needs. On
 * a mismatch, the reader builds a message through rejection() and describe_unexpected(), which
 * names the kind and value actually received.
 */
#include "lib/command_args.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

namespace quarn::lib {
namespace {

// Shortest round-trip digits, written out in full without an exponent, with a decimal point.
std::string float_text(double value) {
  std::array<char, 64> buffer{};
  // The scientific form gives the shortest digits that round-trip, e.g. 1234.5 gives "1.2345e+03":
  // digits "12345", exponent 3, point 4, result "1234.5". Likewise 0.001 gives "1e-03", point -2,
  // result "0.001", and 100 gives "1e+02", result "100.0".
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string scientific(buffer.data(), end);
  std::size_t e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  int exponent = std::atoi(scientific.c_str() + e + 1);
  bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  int point = 1 + exponent;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(ch);
    }
  }
  return out + "\"";
}

bool unpaired_surrogate(const shell::Json& value) {
  // A binary value carrying this subtype marks a JSON string that held an unpaired surrogate.
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == shell::unpaired_surrogate_subtype;
}

std::string invalid_type(const shell::Json& value, std::string_view expected) {
  // A JSON string that is no text: the right type, a value no text can hold.
  if (unpaired_surrogate(value) && expected == "a string") {
    return fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected);
  }
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

}  // namespace

std::string describe_unexpected(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null: return "null";
    case shell::Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case shell::Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case shell::Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case shell::Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case shell::Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case shell::Json::value_t::array: return "sequence";
    case shell::Json::value_t::object: return "map";
    // Covers binary values, including the unpaired-surrogate ones, and any other remaining kind.
    default: return unpaired_surrogate(value) ? "string with an unpaired surrogate" : "bytes";
  }
}

std::string ArgReader::rejection(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string ArgReader::missing(std::string_view key) const {
  // The reason repeats the command and key, e.g. "invalid args `title` for command `save`: command
  // save missing required key title".
  return rejection(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<const shell::Json*> ArgReader::member(std::string_view key) const {
  // A bytes payload holds no keys, so every keyed read fails here.
  if (std::holds_alternative<shell::RawBytes>(payload_)) {
    return fail(rejection(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  const auto& json = std::get<shell::Json>(payload_);
  // A payload that is not an object answers nullptr, as an absent key does, so callers report both
  // as missing.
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
  // The pointer refers into the payload and stays valid only while the payload lives.
  return &(*value)->get_ref<const std::string&>();
}

Result<std::string> ArgReader::text(std::string_view key) const {
  auto value = string_member(key);
  if (!value) return fail(value.error());
  return **value;
}

Result<platform::SecretString> ArgReader::secret_text(std::string_view key) const {
  auto value = string_member(key);
  if (!value) return fail(value.error());
  return platform::SecretString(**value);
}

Result<bool> ArgReader::flag(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  if (*value == nullptr) return fail(missing(key));
  // Only a JSON boolean is accepted; numbers and strings are not turned into flags.
  if (!(*value)->is_boolean()) return fail(rejection(key, invalid_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  // An absent key and an explicit null both give an empty optional.
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return fail(rejection(key, invalid_type(**value, "a string")));
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::uint64_t> ArgReader::index(std::string_view key) const {
  auto value = member(key);
  if (!value) return fail(value.error());
  if (*value == nullptr) return fail(missing(key));
  const shell::Json& json = **value;
  if (json.is_number_unsigned()) return json.get<std::uint64_t>();
  if (json.is_number_integer()) {
    std::int64_t number = json.get<std::int64_t>();
    // A negative number such as -3 fails with "invalid value: integer `-3`, expected u64". A float
    // such as 2.0 reaches the type error below instead.
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return fail(rejection(key, fmt::format("invalid value: integer `{}`, expected u64", number)));
  }
  return fail(rejection(key, invalid_type(json, "u64")));
}

}  // namespace quarn::lib
