#pragma once

// Building and running an application on the shell. No GTK here: the start-up code sees only this and the
// interface.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/context.h"
#include "shell/engine_observer.h"
#include "shell/interface.h"

namespace quarn::shell {

namespace gtk {
class App;
class Native;
}  // namespace gtk

using SetupHook = std::function<Status(const std::shared_ptr<AppHandle>& app)>;
using MenuEventListener = std::function<void(AppHandle& app, std::string_view id)>;
// Answers false, leaving the call untouched, when it does not know the command.
using InvokeHandler = std::function<bool(const std::shared_ptr<AppHandle>& app, Invoke& invoke)>;
using RunEventHandler = std::function<void(AppHandle& app, RunEvent& event)>;
// The setup hook of start-up, which also gets the native windows the desktop parts go on.
using NativeSetupHook = std::function<Status(const std::shared_ptr<AppHandle>& app, gtk::Native& native)>;

// The framework facilities an application can switch on.
enum class Facility { opener, os, updater, process, store };

struct OpenerOptions {
  // Sends links clicked in the page that lead outside it to the opener.
  bool open_js_links_on_click = true;
};

// What a builder collects for the app.
struct AppParts {
  std::vector<Facility> facilities;
  OpenerOptions opener_options;
  SetupHook setup;
  MenuEventListener menu_listener;
  InvokeHandler invoke_handler;
};

class Builder {
 public:
  Builder() = default;

  Builder& plugin(Facility facility);
  Builder& opener(OpenerOptions options);

  // Runs once the windows exist, before the run loop's ready event.
  Builder& setup(NativeSetupHook hook);
  Builder& on_menu_event(MenuEventListener listener);
  Builder& invoke_handler(InvokeHandler handler);
  // Told of the engine's steps (the start-up benchmark's probe).
  Builder& observe(std::shared_ptr<shell::EngineObserver> observer);

  // Starts GTK and prepares the web context; the windows are created when the event loop starts.
  Result<std::shared_ptr<gtk::App>> build(GeneratedContext context);

 private:
  AppParts parts_;
  NativeSetupHook native_setup_;
  std::shared_ptr<shell::EngineObserver> observer_;
};

// Runs the event loop on the calling thread until the app exits, then ends the process with the exit code.
[[noreturn]] void run_app(const std::shared_ptr<gtk::App>& app, RunEventHandler handler);

}  // namespace quarn::shell
