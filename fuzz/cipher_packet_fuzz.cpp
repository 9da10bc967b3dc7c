// The packet framing: every check before the key derivation, and decryption under a fixed key. The full
// decryption (with Argon2id) is too slow to fuzz; the framing around it is what outside bytes reach.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vault/cipher_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span packet(data, size);
  static const std::array<std::uint8_t, 32> key{1, 2, 3};
  (void)quarn::vault::decrypt_packet_v3(packet, key);
  (void)quarn::vault::decrypt_packet_v2(packet, key);
  (void)quarn::vault::packet_session_salt(packet);
  // Packets that fail a length or salt check never reach a derivation; only those are decrypted whole.
  bool derives = size > 0 && ((data[0] == 2 && size >= 13) || (data[0] == 3 && size >= 29) ||
                              (data[0] != 2 && data[0] != 3 && size >= data[0] + 13u));
  if (!derives) {
    auto result = quarn::vault::decrypt_vault_packet(packet, "password");
    if (result) __builtin_trap();
  }
  return 0;
}
