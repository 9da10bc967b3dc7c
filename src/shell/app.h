#pragma once

// Building and running an application on the shell. No GTK here: the start-up code sees only this and the
// interface.

#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "shell/context.h"
#include "shell/interface.h"

namespace quarn::shell {

class ShellApp;

using SetupHook = std::function<Status(const std::shared_ptr<AppHandle>& app)>;
using MenuEventListener = std::function<void(AppHandle& app, std::string_view id)>;
// Answers false, leaving the call untouched, when it does not know the command.
using InvokeHandler = std::function<bool(const std::shared_ptr<AppHandle>& app, Invoke& invoke)>;
using RunEventHandler = std::function<void(AppHandle& app, RunEvent& event)>;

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
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  SetupHook setup;
  MenuEventListener menu_listener;
  InvokeHandler invoke_handler;
};

class Builder {
 public:
  Builder() = default;

  Builder& plugin(Facility facility);
  Builder& opener(OpenerOptions options);

  // Registers the one value of its type that handlers look up with managed_state<T>.
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    parts_.states[std::type_index(typeid(T))] = std::move(state);
    return *this;
  }

  Builder& setup(SetupHook hook);
  Builder& on_menu_event(MenuEventListener listener);
  Builder& invoke_handler(InvokeHandler handler);

  // Starts GTK and prepares the web context; the windows are created when the event loop starts.
  Result<std::shared_ptr<ShellApp>> build(GeneratedContext context);

 private:
  AppParts parts_;
};

// Runs the event loop on the calling thread until the app exits, then ends the process with the exit code.
[[noreturn]] void run_app(const std::shared_ptr<ShellApp>& app, RunEventHandler handler);

// The value registered with Builder::manage, or null.
std::shared_ptr<void> managed_state(AppHandle& app, std::type_index type);

template <class T>
std::shared_ptr<T> managed_state(AppHandle& app) {
  return std::static_pointer_cast<T>(managed_state(app, std::type_index(typeid(T))));
}

}  // namespace quarn::shell
