#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "base/secret_memory.h"
#include "platform/clipboard.h"

namespace quarn::clipboard {

inline constexpr std::string_view copy_failed = "Failed to copy to clipboard: ";
// How long a copied secret stays on the clipboard.
inline constexpr std::chrono::milliseconds secret_clear_delay = std::chrono::seconds(30);

// Places an ordinary text on the clipboard; the monitor records it like any other copy.
Status copy_text_to_clipboard(platform::Clipboard& clipboard, std::string_view text);

// Places a secret on the clipboard marked so that monitors and histories skip it, and starts a detached
// thread that clears the clipboard after the delay if it still holds exactly that text. The thread starts
// even when placing failed, since a failed request may have left the text there.
Status copy_with_auto_clear(std::shared_ptr<platform::Clipboard> clipboard, base::SecretString text,
                            std::chrono::milliseconds delay = secret_clear_delay);

// The clearing thread's body: sleeps, then clears the clipboard if its text equals `text` byte for byte.
void clear_clipboard_later(std::shared_ptr<platform::Clipboard> clipboard, base::SecretString text,
                           std::chrono::milliseconds delay);

}  // namespace quarn::clipboard
