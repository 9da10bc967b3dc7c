#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::platform {

// The component's failure texts, as they reach the page after "Failed to copy to clipboard: ".
inline constexpr std::string_view clipboard_not_accessible =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view clipboard_unknown_error = "Unknown error while interacting with the clipboard: ";
inline constexpr std::string_view clipboard_could_not_place = "Could not place the specified text to the clipboard";

// The system clipboard as the clipboard history and the copy commands use it. Callers take it as a
// parameter, so tests can hand in a double.
class Clipboard {
 public:
  Clipboard() = default;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;
  virtual ~Clipboard() = default;

  // The number of clipboard owner changes seen since the component started; never blocks.
  virtual std::uint32_t change_count() = 0;
  // True when the current content asks clipboard monitors to leave it alone.
  virtual bool content_excluded() = 0;
  // The current text as UTF-8, ended at its first NUL. With `while_count`, fails unless the change count
  // still holds that value once the text has arrived, so the text belongs to the content seen then.
  virtual Result<base::SecretString> read_text(std::optional<std::uint32_t> while_count) = 0;
  // Places text on the clipboard; with `exclude`, marked so clipboard monitors and histories skip it.
  virtual Status set_text(std::string_view text, bool exclude) = 0;
  // Empties the clipboard. With `while_count`, does nothing unless the clipboard is unchanged since then.
  virtual Status clear(std::optional<std::uint32_t> while_count) = 0;
};

struct X11ClipboardOptions {
  // The display to connect to; empty means $DISPLAY.
  std::string display;
  // How long an owner may take to answer one request (or one part of a large transfer).
  std::chrono::milliseconds answer_timeout{1000};
  // How long one whole read may take, every part of a large transfer included: past it the read fails, so
  // an owner that drips its answer holds the component no longer than this.
  std::chrono::milliseconds read_timeout{3000};
};

// The X11 component: its own display connection and thread, watching CLIPBOARD owner changes through
// XFixes and serving the text it places until another program takes the clipboard over. Without a
// display every operation fails as not accessible. No call waits on the thread without bound: a placement
// or clearing cuts short a read in progress, and a call whose turn does not come in time fails as not
// accessible.
std::shared_ptr<Clipboard> make_x11_clipboard(const X11ClipboardOptions& options = {});

// The process's clipboard on this platform, created on first use (here on $DISPLAY) and kept for the life of
// the process. Start-up alone asks for it and hands it to the monitor and the commands.
std::shared_ptr<Clipboard> system_clipboard();

}  // namespace quarn::platform
