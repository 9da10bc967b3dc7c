// Minisign public keys and signatures (both Base64 of the file). The first byte picks the reader; a signature
// that reads is then checked against a fixed key and message, so the verifier sees every shape it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  namespace updater = quarn::shell::updater;
  if (data[0] & 1) {
    (void)updater::parse_minisign_public_key(text);
    return 0;
  }
  auto signature = updater::parse_minisign_signature(text);
  if (!signature) return 0;
  updater::MinisignPublicKey key;
  key.key_id = signature->key_id;
  key.key[0] = 1;
  static const std::uint8_t message[] = "manifest";
  (void)updater::verify_minisign(key, *signature, message);
  return 0;
}
