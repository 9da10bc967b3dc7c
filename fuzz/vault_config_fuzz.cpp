// The master-password record's reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/master_password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Feeds the raw bytes as text; a record that parses is written back too, so the writer also runs
  // on every accepted input.
  auto config = quarn::vault::read_vault_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (config) (void)quarn::vault::write_vault_config(*config);
  return 0;
}
