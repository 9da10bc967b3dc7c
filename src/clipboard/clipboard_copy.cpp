#include "clipboard/clipboard_copy.h"

#include <string>
#include <system_error>
#include <thread>

namespace quarn::clipboard {
namespace {

Status with_prefix(Status placed) {
  if (placed) return {};
  return fail(std::string(copy_failed) + placed.error());
}

}  // namespace

Status copy_text_to_clipboard(platform::Clipboard& clipboard, std::string_view text) {
  return with_prefix(clipboard.set_text(text, false));
}

Status copy_with_auto_clear(std::shared_ptr<platform::Clipboard> clipboard, base::SecretString text,
                            std::chrono::milliseconds delay) {
  Status placed = clipboard->set_text(text.view(), true);
  try {
    std::thread(clear_clipboard_later, clipboard, std::move(text), delay).detach();
  } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch)
    // No thread for the clearing: the copy stands and nothing will clear it.
  }
  return with_prefix(std::move(placed));
}

void clear_clipboard_later(std::shared_ptr<platform::Clipboard> clipboard, base::SecretString text,
                           std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  // A read refused because the clipboard changed meanwhile is taken again on what it holds now.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::uint32_t count = clipboard->change_count();
    auto current = clipboard->read_text(count);
    if (!current) {
      if (clipboard->change_count() == count) return;
      continue;
    }
    if (current->view() != text.view()) return;
    // Only if nothing changed since the read: a copy made in between is the user's, not ours.
    [[maybe_unused]] auto cleared = clipboard->clear(count);
    return;
  }
}

}  // namespace quarn::clipboard
