#include "clipboard/filter_switch.h"

namespace quarn::clipboard {

bool get_clipboard_filter_enabled(const Shared<bool>& filter_enabled) {
  auto guard = filter_enabled.lock();
  return !guard || **guard;
}

void set_clipboard_filter_enabled(const Shared<bool>& filter_enabled, bool enabled) {
  if (auto guard = filter_enabled.lock()) **guard = enabled;
}

}  // namespace quarn::clipboard
