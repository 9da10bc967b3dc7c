#pragma once

#include <atomic>
#include <memory>

#include "base/shared.h"
#include "clipboard/clipboard_history.h"
#include "filesystem/data_dir.h"
#include "platform/clipboard.h"
#include "vault/vault.h"

namespace quarn::app {

// The one managed state of the application.
struct AppState {
  // The services the commands work on, handed in by start-up: the data folder (resolved afresh on every use)
  // and the system clipboard.
  filesystem::DataFolder data_folder;
  std::shared_ptr<platform::Clipboard> clipboard;
  Shared<clipboard::ClipboardHistory> clip_history;
  Shared<bool> clipboard_filter_enabled;
  vault::Vault vault;
  std::atomic<bool> quitting{false};
  // Set once when the summon shortcut could not be registered (another program holds the key); the page's
  // summon label then says so.
  std::atomic<bool> summon_shortcut_unavailable{false};
};

// Each shared value in its start state: empty history of 15, filter on. A new Vault starts locked, its
// limiter clear.
Shared<clipboard::ClipboardHistory> make_clip_history();
Shared<bool> make_clipboard_filter_switch();

std::shared_ptr<AppState> make_app_state(filesystem::DataFolder data_folder,
                                         std::shared_ptr<platform::Clipboard> clipboard,
                                         Shared<clipboard::ClipboardHistory> clip_history,
                                         Shared<bool> clipboard_filter_enabled, vault::Vault vault);

}  // namespace quarn::app
