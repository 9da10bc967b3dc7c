#include "clipboard/clipboard_monitor.h"

#include <thread>

#include "base/logging.h"
#include "base/white_space.h"
#include "clipboard/filter_switch.h"

namespace quarn::clipboard {
namespace {

// What the monitor remembers between changes.
struct MonitorMemory {
  base::SecretString last_text;  // may be a text the filter dropped
  unsigned unchanged = 0;
};

// Handles one change of the clipboard; answers the unchanged count to go on with.
unsigned on_change(platform::Clipboard& clipboard, std::uint32_t counter, MonitorMemory& memory,
                   const Shared<bool>& filter_enabled, const Shared<ClipboardHistory>& history) {
  if (clipboard.content_excluded()) return 0;
  auto text = clipboard.read_text(counter);
  if (!text) return 0;
  if (text->size() > max_recorded_bytes) {
    log::debug(log::clipboard, oversized_message);
    return 0;
  }
  std::string_view trimmed = base::trim_white_space(text->view());
  if (trimmed.empty() || trimmed == memory.last_text.view()) return 1;
  memory.last_text = base::SecretString(trimmed);
  bool filter = get_clipboard_filter_enabled(filter_enabled);
  if (auto guard = history.lock()) (*guard)->push(trimmed, filter);
  return 0;
}

}  // namespace

void run_clipboard_monitor_on(platform::Clipboard& clipboard, const Shared<bool>& filter_enabled,
                              const Shared<ClipboardHistory>& history, const Sleeper& sleep, std::stop_token stop) {
  std::uint32_t last_counter = clipboard.change_count();
  MonitorMemory memory;
  for (;;) {
    auto interval = poll_fast;
    std::uint32_t counter = last_counter;
    for (;;) {
      sleep(interval);
      if (stop.stop_requested()) return;
      counter = clipboard.change_count();
      if (counter != last_counter) break;
      if (memory.unchanged < polls_before_slow) ++memory.unchanged;  // five or more all mean slow
      if (memory.unchanged >= polls_before_slow) interval = poll_slow;
    }
    try {
      memory.unchanged = on_change(clipboard, counter, memory, filter_enabled, history);
    } catch (const std::exception&) {
      // Out of memory for one text: that text is lost, the monitor goes on.
      memory.unchanged = 0;
    }
    last_counter = counter;
  }
}

void run_clipboard_monitor(std::shared_ptr<platform::Clipboard> clipboard, Shared<bool> filter_enabled,
                           Shared<ClipboardHistory> history) {
  run_clipboard_monitor_on(
      *clipboard, filter_enabled, history,
      [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }, std::stop_token{});
}

}  // namespace quarn::clipboard
