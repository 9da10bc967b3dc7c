// The release manifest as the update server sends it, looked up for this program's target, and the page's answer
// made from it, which must always be JSON the page can read (the manifest's own text stands inside it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/updater/manifest.h"
#include "shell/updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = quarn::shell::updater::parse_release_manifest(text, "linux-x86_64");
  if (!manifest) return 0;
  quarn::shell::updater::Update update;
  update.version = manifest->version;
  update.body = manifest->notes;
  update.date = manifest->pub_date;
  update.raw_json = manifest->raw_text;
  // The library's acceptor reads without recursing, at any depth.
  if (!nlohmann::json::accept(quarn::shell::updater::update_json(update, 1))) std::abort();
  return 0;
}
