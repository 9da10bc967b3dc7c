#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/clipboard.h"

namespace quarn::platform {

// The texts after "Unknown error while interacting with the clipboard: " when an exclusion format of a
// secret's copy cannot be written; the text is on the clipboard by then.
inline constexpr std::string_view clipboard_exclude_monitoring_failed =
    "Failed to exclude data from clipboard monitoring";
inline constexpr std::string_view clipboard_exclude_cloud_failed = "Failed to exclude data from cloud clipboard";
inline constexpr std::string_view clipboard_exclude_history_failed = "Failed to exclude data from clipboard history";

struct Win32ClipboardOptions {
  // How long an operation keeps trying to open a clipboard another program holds open.
  std::chrono::milliseconds open_timeout{500};
};

// The Windows clipboard: GetClipboardSequenceNumber is the change count, text travels as CF_UNICODETEXT, and
// a secret's copy carries the three registered formats that keep monitors, the clipboard history and the
// cloud clipboard away from it. The component owns a hidden window on a thread of its own, the owner of what
// it places. Fails with "not accessible" while another program holds the clipboard open past the timeout.
std::shared_ptr<Clipboard> make_win32_clipboard(const Win32ClipboardOptions& options = {});

}  // namespace quarn::platform
