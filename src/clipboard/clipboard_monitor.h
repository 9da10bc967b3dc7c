#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/shared.h"
#include "clipboard/clipboard_history.h"
#include "platform/clipboard.h"

namespace quarn::clipboard {

// Poll intervals: fast just after a change, slow once five polls in a row found nothing new.
inline constexpr std::chrono::milliseconds poll_fast{1000};
inline constexpr std::chrono::milliseconds poll_slow{3000};
inline constexpr unsigned polls_before_slow = 5;
// Larger texts are not recorded at all.
inline constexpr std::size_t max_recorded_bytes = 1'048'576;
inline constexpr std::string_view oversized_message = "clipboard monitor: skipping oversized clipboard payload";

// Waits for the given interval; the monitor calls it before every poll.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The monitor thread's body: records each new text of the clipboard in the history, through the filter while
// the switch is on. Never returns; start it on a detached thread before anything else exists. The thread's
// handle keeps the clipboard alive for as long as it runs.
void run_clipboard_monitor(std::shared_ptr<platform::Clipboard> clipboard, Shared<bool> filter_enabled,
                           Shared<ClipboardHistory> history);

// The same loop on a given clipboard and sleeper, ending once `stop` is requested (checked after each sleep).
void run_clipboard_monitor_on(platform::Clipboard& clipboard, const Shared<bool>& filter_enabled,
                              const Shared<ClipboardHistory>& history, const Sleeper& sleep, std::stop_token stop);

}  // namespace quarn::clipboard
