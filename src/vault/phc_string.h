#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/result.h"

namespace quarn::vault {

// The most a stored hash may ask of one verification. Checked while the string is read, before any hashing,
// so that a planted record cannot hold the unlock for hours or take the machine's memory:
// - memory 4 GiB: four times the most any common hasher is set to (libsodium's highest level is 1 GiB, the
//   first choice of RFC 9106 is 2 GiB); ours is 19 MiB;
// - 256 passes: real settings use 1 to 10, and Argon2 adds passes only where memory is scarce;
// - 255 lanes: RFC 9106 recommends 4; the reference implementation starts one thread per lane.
inline constexpr std::uint32_t max_phc_memory_kib = 4u * 1024 * 1024;
inline constexpr std::uint32_t max_phc_passes = 256;
inline constexpr std::uint32_t max_phc_lanes = 255;
// And together: memory times passes (a missing m or t counts as our own value) at most 512 MiB once over,
// about 6 s of one core for the slowest shape allowed (512 MiB, 1 pass, whose first pass also faults its pages
// in) on this machine under load, and 13 times what our own records cost. Lanes do not lower the work, so they
// do not count.
inline constexpr std::uint64_t max_phc_kib_passes = 512u * 1024;

// A password hash in the PHC string format: $id[$v=N][$k=v,...][$salt[$hash]].
struct PhcString {
  std::string algorithm;
  std::optional<std::uint32_t> version;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> salt;  // as written (B64)
  std::vector<std::uint8_t> hash;   // decoded; empty when the string has none
};

// Reads the format, and refuses a memory (m), pass (t) or lane (p) cost above its bound, or memory and passes
// together above theirs; whether the algorithm and the other parameters make sense is left to verification.
[[nodiscard]] Result<PhcString> parse_phc_string(std::string_view text);

// True when the password hashes to the stored hash under the string's own Argon2 variant, version (19 when
// none is named), cost and salt. Anything unsupported or invalid answers false.
[[nodiscard]] bool verify_phc_password(const PhcString& phc, std::string_view password);

// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" over 16 fresh random salt bytes. The error is the
// component's own text.
[[nodiscard]] Result<std::string> hash_master_password(std::string_view password);

// Unpadded standard Base64, the form PHC strings use.
inline std::string base64_unpadded(std::span<const std::uint8_t> bytes) {
  return base::base64_encode(bytes, base::Base64Padding::unpadded);
}
[[nodiscard]] inline std::optional<std::vector<std::uint8_t>> decode_base64_unpadded(std::string_view text) {
  return base::base64_decode(text, base::Base64Padding::unpadded);
}

}  // namespace quarn::vault
