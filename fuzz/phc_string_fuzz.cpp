// The master-password record's hash string. Only the format is read here: verification runs Argon2 with the
// string's own cost, far too slow to fuzz, and its bounds are checked before any derivation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/phc_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto phc = quarn::vault::parse_phc_string(text);
  if (phc && phc->salt) {
    // Whatever Base64 decodes must encode and decode back to the same bytes.
    if (auto salt = quarn::vault::decode_base64_unpadded(*phc->salt)) {
      auto again = quarn::vault::decode_base64_unpadded(quarn::vault::base64_unpadded(*salt));
      if (!again || *again != *salt) std::abort();
    }
  }
  return 0;
}
