// The command channel's body reader: any body is read or refused, never crashes, and what it reads writes
// back as JSON that reads again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json_wipe.h"
#include "shell/engine/ipc_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> body(data, data + size);
  auto read = quarn::shell::engine::read_ipc_body(body, false);
  if (!read) return 0;
  auto& value = std::get<quarn::shell::Json>(*read);
  std::string text = quarn::base::dump_wiped(value);
  // Unpaired surrogates come back as binary values, which write out as objects one level deeper: only
  // plain values are read again.
  if (text.find("\"subtype\"") == std::string::npos) {
    std::vector<char> again(text.begin(), text.end());
    auto reread = quarn::shell::engine::read_ipc_body(again, false);
    if (!reread || std::get<quarn::shell::Json>(*reread) != value) std::abort();
  }
  quarn::base::wipe_json(value);
  return 0;
}
