// The builder, which starts GTK and makes the app on it.

#include <algorithm>
#include <cstdlib>

#include <gtk/gtk.h>

#include "shell/app.h"
#include "shell/engine/process_restart.h"
#include "shell/gtk/app.h"
#include "shell/gtk/own_environment.h"

namespace quarn::shell {

Builder& Builder::plugin(Facility facility) {
  parts_.facilities.push_back(facility);
  return *this;
}

Builder& Builder::opener(OpenerOptions options) {
  parts_.opener_options = options;
  return plugin(Facility::opener);
}

Builder& Builder::setup(NativeSetupHook hook) {
  native_setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventListener listener) {
  parts_.menu_listener = std::move(listener);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_.invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::observe(std::shared_ptr<shell::EngineObserver> observer) {
  observer_ = std::move(observer);
  return *this;
}

Result<std::shared_ptr<gtk::App>> Builder::build(GeneratedContext context) {
  int argc = 0;
  char** argv = nullptr;
  // Started by a WebDriver session (WebKitWebDriver passes the browser arguments it was given).
  const auto arguments = engine::process_arguments();
  const bool automated = std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();
  // The clipboard, hot key and window operations are X11's: under Wayland the app runs through XWayland.
  gtk::set_own_variable("GDK_BACKEND", "x11");
  // The engine's own memory monitor reads the system's memory figures every 5 s for the life of the process, hidden
  // or not; the web context's memory settings keep the pages' own, rarer checks.
  gtk::set_own_variable("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
  // Windows carry the app id as their WM_CLASS, so desktops match them to the installed desktop entry.
  g_set_prgname(context.config.identifier.c_str());
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open a display for GTK");
  if (observer_) observer_->reached("gtk-ready");
  gdk_set_program_class(context.config.identifier.c_str());
  if (context.config.windows.empty()) return fail("the configuration has no window");
  // The app outlives its engine's run, so the hook reaches the native windows through it.
  auto holder = std::make_shared<std::weak_ptr<gtk::App>>();
  if (native_setup_) {
    parts_.setup = [holder, hook = std::move(native_setup_)](const std::shared_ptr<AppHandle>& handle) -> Status {
      auto app = holder->lock();
      if (!app) return fail("the app is gone");
      return hook(handle, *app);
    };
  }
  engine::EngineSetup setup;
  setup.observer = std::move(observer_);
  auto app = std::make_shared<gtk::App>(std::move(context), std::move(parts_), std::move(setup), automated);
  *holder = app;
  return app;
}

void run_app(const std::shared_ptr<gtk::App>& app, RunEventHandler handler) { app->engine()->run(std::move(handler)); }

}  // namespace quarn::shell
