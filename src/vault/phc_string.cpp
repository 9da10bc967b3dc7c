/*
 * Reads and writes PHC password-hash strings and verifies passwords against them with Argon2.
 * parse_phc_string splits the text on '$', reads the optional version, parameter, salt and hash
 * fields, and refuses costs above the shared bounds while parsing, before any hashing.
 * verify_phc_password maps the parsed string to Argon2Params, rechecking every parameter as a
 * number and refusing any name but m, t and p. It then hashes the password to the stored hash's
 * length and compares the two in constant time. hash_master_password writes the vault's own
 * fixed-cost string over a fresh random salt.
 */
#include "vault/phc_string.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "platform/random.h"
#include "vault/key_derivation.h"

namespace quarn::vault {
namespace {

bool ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool value_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.' || c == '/';
}
bool is_ident(std::string_view text) {
  // Identifiers are at most 32 characters and values at most 64.
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), ident_char);
}
bool is_value(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), value_char);
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> decimal(std::string_view text) {
  std::uint32_t value = 0;
  // The largest uint32, 4294967295, has ten digits, so longer text is refused at once; a ten-digit
  // value such as 4294967296 is refused by from_chars as out of range.
  if (text.size() > 10 || !all_digits(text)) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    // Adjacent separators give empty parts: "$a$$b" splits into "", "a", "" and "b".
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Refuses a cost above its bound; a value too long to read as a number is above every bound.
Status check_cost(std::string_view name, std::string_view text) {
  struct Bound {
    std::string_view name;
    std::uint32_t max;
    std::string_view error;
  };
  static constexpr Bound bounds[] = {
      {"m", max_phc_memory_kib, "memory cost above the limit of 4194304 KiB"},
      {"t", max_phc_passes, "more than 256 passes"},
      {"p", max_phc_lanes, "more than 255 lanes"},
  };
  for (const auto& bound : bounds) {
    // A value that is not all digits is passed over here and left to verification, while an
    // all-digit value longer than ten digits fails decimal and so counts as above the bound.
    if (name != bound.name || !all_digits(text)) continue;
    auto value = decimal(text);
    if (!value || *value > bound.max) return fail(std::string(bound.error));
  }
  return {};
}

// Memory times passes, each as the string names it or as our own records have it.
Status check_total_cost(const std::vector<std::pair<std::string, std::string>>& params) {
  // Defaults stand in for a missing m or t, so a string naming only t=256 is checked as 19456 KiB
  // times 256 passes.
  std::uint64_t memory_kib = Argon2Params{}.memory_kib;
  std::uint64_t passes = Argon2Params{}.passes;
  for (const auto& [name, text] : params) {
    auto value = decimal(text);
    if (!value) continue;
    if (name == "m") memory_kib = *value;
    if (name == "t") passes = *value;
  }
  // The product is computed in 64 bits, so even 4194304 KiB times 256 passes cannot overflow. Zero
  // passes is let through, which also keeps the division in the message from dividing by zero. For
  // m=524288 and t=2 the product, 1048576, is over 524288, and the message names 262144 KiB for 2
  // passes.
  if (passes == 0 || memory_kib * passes <= max_phc_kib_passes) return {};
  return fail(fmt::format("memory cost above the limit of {} KiB for {} pass{}", max_phc_kib_passes / passes, passes,
                          passes == 1 ? "" : "es"));
}

Status parse_params(std::string_view field, PhcString& phc) {
  auto pairs = split(field, ',');
  // More than eight comma-separated pairs are refused before any of them is read.
  if (pairs.size() > 8) return fail("maximum number of parameters reached");
  for (auto pair : pairs) {
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return fail("invalid parameter value");
    auto name = pair.substr(0, equals);
    auto value = pair.substr(equals + 1);
    if (!is_ident(name)) return fail("invalid parameter name");
    if (!is_value(value)) return fail("invalid parameter value");
    // Names are checked against the pairs already accepted, so "m=1,m=2" fails on the second pair.
    if (std::any_of(phc.params.begin(), phc.params.end(), [&](const auto& p) { return p.first == name; })) {
      return fail("duplicate parameter");
    }
    // Each cost is bounded as it is read; the joint memory-and-passes bound can only be checked
    // once every pair is in.
    if (auto cost = check_cost(name, value); !cost) return cost;
    phc.params.emplace_back(name, value);
  }
  return check_total_cost(phc.params);
}

std::optional<Argon2Params> argon2_params_of(const PhcString& phc) {
  Argon2Params params;
  if (phc.algorithm == "argon2d")
    params.variant = Argon2Variant::argon2d;
  else if (phc.algorithm == "argon2i")
    params.variant = Argon2Variant::argon2i;
  else if (phc.algorithm == "argon2id")
    params.variant = Argon2Variant::argon2id;
  else
    return std::nullopt;
  params.version = phc.version.value_or(0x13);
  // Only versions 0x10 and 0x13 pass; any other version gives nullopt, which verification turns
  // into false.
  if (params.version != 0x10 && params.version != 0x13) return std::nullopt;
  for (const auto& [name, text] : phc.params) {
    auto value = decimal(text);
    // Unlike parsing, verification needs every parameter to be a number, so "m=abc" fails here.
    if (!value) return std::nullopt;
    if (!check_cost(name, text)) return std::nullopt;
    if (name == "m")
      params.memory_kib = *value;
    else if (name == "t")
      params.passes = *value;
    else if (name == "p")
      params.lanes = *value;
    else
      return std::nullopt;
  }
  // Parameters are checked again here because a PhcString can also be built without
  // parse_phc_string.
  if (!check_total_cost(phc.params)) return std::nullopt;
  return params;
}

}  // namespace

Result<PhcString> parse_phc_string(std::string_view text) {
  auto fields = split(text, '$');
  // The text must begin with '$', so fields[0] is empty. A lone "$" splits into two empty fields
  // and then fails the algorithm check below.
  if (fields.size() < 2 || !fields[0].empty()) return fail("password hash string missing field");
  PhcString phc;
  if (!is_ident(fields[1])) return fail("invalid algorithm identifier");
  phc.algorithm = fields[1];
  std::size_t next = 2;
  // The version field is optional and is recognised only by its "v=" prefix.
  if (next < fields.size() && fields[next].starts_with("v=")) {
    phc.version = decimal(fields[next].substr(2));
    if (!phc.version) return fail("invalid algorithm version");
    ++next;
  }
  // A field containing '=' is the parameter list; since '=' is not a value character, a salt can
  // never be mistaken for one.
  if (next < fields.size() && fields[next].find('=') != std::string_view::npos) {
    if (auto params = parse_params(fields[next], phc); !params) return fail(std::move(params.error()));
    ++next;
  }
  if (next < fields.size()) {
    auto salt = fields[next];
    // The salt is kept as written and decoded only during verification.
    if (salt.size() < 4) return fail("salt invalid: value too short");
    if (!is_value(salt)) return fail("salt invalid: invalid value");
    phc.salt = std::string(salt);
    ++next;
  }
  if (next < fields.size()) {
    auto hash = decode_base64_unpadded(fields[next]);
    // A hash field that is present must decode to at least one byte.
    if (!hash || hash->empty()) return fail("invalid Base64 encoding of the hash");
    phc.hash = std::move(*hash);
    ++next;
  }
  if (next < fields.size()) return fail("password hash string has trailing data");
  return phc;
}

bool verify_phc_password(const PhcString& phc, std::string_view password) {
  auto params = argon2_params_of(phc);
  // Unsupported parameters, or a string without a salt or hash, answer false without hashing.
  if (!params || !phc.salt || phc.hash.empty()) return false;
  auto salt = decode_base64_unpadded(*phc.salt);
  if (!salt) return false;
  // Argon2 is asked for exactly as many bytes as the stored hash holds, so a stored 16-byte hash
  // is compared against a 16-byte result.
  base::SecretBytes computed(phc.hash.size());
  // Any computation failure, such as a salt shorter than libargon2's minimum, answers false.
  if (!argon2_raw(*params, password, *salt, computed.span())) return false;
  return base::equal_in_constant_time(computed.data(), phc.hash.data(), phc.hash.size());
}

Result<std::string> hash_master_password(std::string_view password) {
  std::array<std::uint8_t, 16> salt{};
  platform::random_bytes(salt);
  base::SecretBytes hash(32);
  if (auto hashed = argon2_raw(Argon2Params{}, password, salt, hash.span()); !hashed)
    return fail(std::move(hashed.error()));
  // The costs in this literal match the Argon2Params{} defaults used just above; changing one
  // means changing the other.
  return "$argon2id$v=19$m=19456,t=2,p=1$" + base64_unpadded(salt) + "$" + base64_unpadded(hash.span());
}

}  // namespace quarn::vault
