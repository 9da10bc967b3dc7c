/*
 * Builds the start values of the shared clipboard state and gathers the start-up services into one
 * reference-counted AppState, each argument moved in.
 */
#include "app/app_state.h"

namespace quarn::app {

Shared<clipboard::ClipboardHistory> make_clip_history() {
  // Constructs the history in place, its first member value-initialized and its capacity set to
  // clipboard::history_capacity.
  return Shared<clipboard::ClipboardHistory>(std::in_place,
                                             clipboard::ClipboardHistory{{}, clipboard::history_capacity});
}

Shared<bool> make_clipboard_filter_switch() { return Shared<bool>(std::in_place, true); }

std::shared_ptr<AppState> make_app_state(filesystem::DataFolder data_folder,
                                         std::shared_ptr<platform::Clipboard> clipboard,
                                         Shared<clipboard::ClipboardHistory> clip_history,
                                         Shared<bool> clipboard_filter_enabled, vault::Vault vault) {
  return std::make_shared<AppState>(std::move(data_folder), std::move(clipboard), std::move(clip_history),
                                    std::move(clipboard_filter_enabled), std::move(vault));
}

}  // namespace quarn::app
