// The master-password record's reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filesystem/vault_config.h"
#include "vault_session/master_password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = quarn::vault_session::read_vault_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (config) (void)quarn::vault_session::write_vault_config(*config);
  return 0;
}
