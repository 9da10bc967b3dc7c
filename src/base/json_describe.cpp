/*
 * Turns a JSON value into short text for a message about a value of an unexpected type: the type's
 * name and, for scalars, the value itself. float_text writes floating point numbers in plain
 * decimal from their shortest round-trip digits, and quoted wraps strings with quote marks,
 * backslashes and control bytes escaped. Binary values with the unpaired-surrogate subtype are
 * named as such strings rather than as bytes. Arrays and objects are only named, never walked.
 */
#include "base/json_describe.h"

#include <array>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace quarn::base {
namespace {

// Shortest round-trip digits, written out in full without an exponent, with a decimal point.
std::string float_text(double value) {
  std::array<char, 64> buffer{};
  // to_chars gives the shortest round-trip mantissa and exponent, and the decimal point is then
  // moved by the exponent. "1.5e-03" gives digits "15" and point -2, so "0.0015". "1.25e+02" gives
  // point 3, equal to the digit count, so "125.0". "1.2345e+02" gives "123.45".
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
    // The cast to unsigned char keeps bytes of 0x80 and up from turning negative and matching `c <
    // 0x20`, so UTF-8 sequences are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(ch);
    }
  }
  return out + "\"";
}

}  // namespace

bool is_unpaired_surrogate(const nlohmann::json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == unpaired_surrogate_subtype;
}

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case nlohmann::json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    // Left for binary values and any other type. Only binary values carrying
    // unpaired_surrogate_subtype count as strings.
    default: return is_unpaired_surrogate(value) ? "string with an unpaired surrogate" : "bytes";
  }
}

}  // namespace quarn::base
