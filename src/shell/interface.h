#pragma once

// The narrow interface between the application and the shell. The shell implements it on GTK; unit tests
// implement it with doubles. Nothing here may pull in a GTK header.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/invoke_payload.h"
#include "base/json_describe.h"
#include "base/result.h"

namespace quarn::shell {

using Json = nlohmann::json;

// A command's payload: normally a JSON object of named arguments, sometimes raw bytes.
using base::InvokePayload;
using base::RawBytes;

// A JSON string of the request that is no text (an unpaired UTF-16 surrogate) arrives as a binary value
// of this subtype.
using base::unpaired_surrogate_subtype;

// Answers one call exactly once. May be called from any thread; the shell hands the answer to its event loop.
class Responder {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  virtual ~Responder() = default;

  // Success: the answer as JSON text.
  virtual void resolve(std::string json_text) = 0;
  // Failure: the failure value as JSON text (always a JSON string in this program).
  virtual void reject(std::string json_text) = 0;
};

struct Invoke {
  std::string command;
  InvokePayload payload;
  std::string window_label;
  std::unique_ptr<Responder> responder;
};

enum class WindowEventKind { close_requested, focused, unfocused, moved, resized, destroyed, other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::other;
  // For close_requested: keeps the window open. Empty for other kinds.
  std::function<void()> prevent_close;
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

enum class RunEventKind { ready, exit_requested, exit, other };

struct RunEvent {
  RunEventKind kind = RunEventKind::other;
  // For exit_requested: the code asked for, if any.
  std::optional<int> code;
  // For exit_requested: holds the exit back. The shell ignores it for the restart code. Empty for an exit that
  // cannot wait any longer (see AppHandle::bound_quit).
  std::function<void()> prevent_exit;
};

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  [[nodiscard]] virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  [[nodiscard]] virtual Result<bool> is_visible() const = 0;
  [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
  // Replaces the window's event handler.
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

class AppHandle {
 public:
  AppHandle() = default;
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  virtual ~AppHandle() = default;

  // Sends a named event to every page.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  // The window with this label, or null.
  [[nodiscard]] virtual std::shared_ptr<Window> get_webview_window(std::string_view label) = 0;
  // Asks the event loop to exit with this code; ends the process directly if the loop cannot be reached.
  virtual void exit(int code) = 0;
  // Exits with the restart code and starts the program again.
  virtual void restart() = 0;
  // Opens an address with the desktop's default handler, within the opener's scope.
  virtual Status open_url(std::string_view url) = 0;
  // The pages were just sent `event`, which asks them to confirm a quit. The shell bounds the wait: at once when
  // no page of the app's own listens to it, else after a few seconds without an exit, the run loop gets an exit
  // request that cannot be held back.
  virtual void bound_quit(std::string_view event) { (void)event; }
  // Tells `observer` a key's value in the key-value store file at `path` (null while absent): at once, then on
  // the event loop after each change a page makes. Fails where the app has no store.
  // By value, since the shell keeps the observer.
  // NOLINTBEGIN(performance-unnecessary-value-param)
  virtual Status observe_store_value(std::string_view /*path*/, std::string_view /*key*/,
                                     std::function<void(const Json& value)> /*observer*/) {
    return fail("the store facility is not installed");
  }
  // NOLINTEND(performance-unnecessary-value-param)
};

// The exit code that asks for a restart after an update; the run loop never holds it back.
inline constexpr int restart_exit_code = 2147483647;

}  // namespace quarn::shell
