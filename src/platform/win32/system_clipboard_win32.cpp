#include "platform/clipboard.h"
#include "platform/win32/clipboard_win32.h"

namespace quarn::platform {

std::shared_ptr<Clipboard> system_clipboard() {
  // Never destroyed: the monitor and clearing threads may still use it while the process ends.
  static const auto* instance = new std::shared_ptr<Clipboard>(make_win32_clipboard());
  return *instance;
}

}  // namespace quarn::platform
