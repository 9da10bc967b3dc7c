// The release manifest as the update server sends it, looked up for this program's target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quarn::shell::updater::parse_release_manifest(text, "linux-x86_64");
  return 0;
}
