#include "startup/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <pthread.h>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/task_runtime.h"
#include "base/logging.h"
#include "clipboard/clipboard_monitor.h"
#include "commands/app/quit.h"
#include "commands/command_table.h"
#include "commands/window/main_window.h"
#include "config/generated_context.h"
#include "filesystem/data_dir.h"
#include "filesystem/note_commands.h"
#include "platform/clipboard.h"
#include "platform/x11/x11_threads.h"
#include "shell/app.h"
#include "shell/desktop/desktop_host.h"
#include "shell/desktop/single_instance.h"
#include "shell/gtk/app.h"
#include "shell/gtk/native.h"
#include "shell/gtk/startup_probe.h"
#include "shell/store.h"
#include "startup/setup_app.h"
#include "window/app_menu.h"

namespace quarn::startup {
namespace {

constexpr std::size_t config_thread_stack = 8u * 1024u * 1024u;
constexpr int fatal_exit_code = 101;

[[noreturn]] void fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(fatal_exit_code);
}

struct ConfigTask {
  shell::AssetTable assets;
  std::optional<shell::GeneratedContext> context;
  std::string failure;
};

void* build_config(void* data) {
  auto* task = static_cast<ConfigTask*>(data);
  try {
    task->context = config::build_generated_context(std::move(task->assets));
  } catch (const std::exception& error) {
    task->failure = error.what();
  } catch (...) {
    task->failure = "unknown failure";
  }
  return nullptr;
}

// Builds the configuration on a named thread with an 8 MiB stack and waits for it.
shell::GeneratedContext build_context_on_startup_thread(shell::AssetTable assets) {
  ConfigTask task{std::move(assets), std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, config_thread_stack) != 0 ||
      pthread_create(&thread, &attributes, build_config, &task) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attributes);
  pthread_setname_np(thread, "tolvek-config");
  pthread_join(thread, nullptr);
  if (!task.context) fatal(fmt::format("the generated configuration failed during its creation: {}", task.failure));
  return std::move(*task.context);
}

// The menu bar, tray and shortcut on the real desktop, for the main window (none without it).
std::unique_ptr<shell::desktop::GtkDesktopHost> make_desktop_host(shell::gtk::Native& native) {
  shell::desktop::DesktopHostParts parts;
  if (auto main = native.window("main")) {
    parts.window = main->window;
    parts.menu_slot = main->menu_slot;
    parts.on_edit = std::move(main->edit);
  }
  parts.icon = native.default_window_icon();
  // The app outlives its setup: the host goes before it, at the end of the process.
  parts.on_menu_choice = [&native](std::string_view id) { native.deliver_menu_event(id); };
  return std::make_unique<shell::desktop::GtkDesktopHost>(std::move(parts));
}

// One running copy per user. A later start shows the running one's window and ends here, before it has
// started anything or touched a file.
std::shared_ptr<shell::desktop::SingleInstance> claim_single_instance(const filesystem::DataFolder& data_folder) {
  using shell::desktop::SingleInstance;
  const auto folder = data_folder.path();
  const std::filesystem::path lock_file = (folder ? *folder : std::filesystem::path(".")) / "tolvek-quarn.lock";
  auto outcome =
      SingleInstance::claim({std::string(config::app_identifier), "/com/tolvekstudio/tolvek_quarn"}, lock_file);
  if (std::holds_alternative<SingleInstance::HandedOver>(outcome)) {
    std::fflush(stdout);
    std::exit(0);
  }
  if (const auto* refused = std::get_if<SingleInstance::Refused>(&outcome)) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvek-quarn is already running: %s\n", refused->reason.c_str());
    std::exit(1);
  }
  return std::move(std::get<SingleInstance::First>(outcome).instance);
}

}  // namespace

void run() {
  // The start-up benchmark's probe, when it asked for one.
  const auto probe = shell::gtk::StartupProbe::from_environment();
  shell::gtk::reached(probe, "run");
  log::init_logging();
  const auto data_folder = filesystem::DataFolder::of_user();
  auto instance = claim_single_instance(data_folder);
  // Only this copy writes the folders now: what a killed save left half-written goes before anyone lists it.
  if (const auto removed = filesystem::remove_abandoned_writes(data_folder); removed > 0) {
    log::info(log::filesystem, fmt::format("removed {} half-written file(s) left by an earlier run", removed));
  }
  data_folder.make_private(shell::app_data_folder(config::app_identifier));

  auto clip_history = quarn::app::make_clip_history();
  auto clipboard_filter_enabled = quarn::app::make_clipboard_filter_switch();

  // From here on copied text is collected, before the vault, the application or the page exist.
  platform::init_x11_threads();
  auto system_clipboard = platform::system_clipboard();
  try {
    std::thread(clipboard::run_clipboard_monitor, system_clipboard, clipboard_filter_enabled, clip_history).detach();
  } catch (const std::system_error& error) {
    fatal(fmt::format("failed to spawn thread: {}", error.what()));
  }
  shell::gtk::reached(probe, "monitor-started");

  vault::Vault vault(data_folder, system_clipboard);

  shell::Builder builder;
  builder.opener(shell::OpenerOptions{.open_js_links_on_click = true})
      .plugin(shell::Facility::os)
      .plugin(shell::Facility::updater)
      .plugin(shell::Facility::process)
      .plugin(shell::Facility::store);

  auto state = quarn::app::make_app_state(data_folder, std::move(system_clipboard), std::move(clip_history),
                                          std::move(clipboard_filter_enabled), std::move(vault));

  // The desktop host lives as long as the app: the bar, the tray and the shortcut stay until the process ends.
  auto host = std::make_shared<std::unique_ptr<shell::desktop::GtkDesktopHost>>();
  builder.setup(
      [state, host, instance](const std::shared_ptr<shell::AppHandle>& app, shell::gtk::Native& native) -> Status {
        // A later start acts as a left click on the tray.
        std::weak_ptr<shell::AppHandle> weak_app = app;
        instance->on_activate([weak_app] {
          if (auto live = weak_app.lock()) commands::window::show_main_window(*live);
        });
        *host = make_desktop_host(native);
        return setup_app(app, state, **host);
      });
  builder.on_menu_event([state](shell::AppHandle& app, std::string_view id) {
    window::menu_event_listener(app, *state, std::string(id));
  });

  auto runtime = std::make_shared<app::TaskRuntime>();
  builder.invoke_handler([state, runtime](const std::shared_ptr<shell::AppHandle>& app, shell::Invoke& invoke) {
    return commands::dispatch_command(app::CommandEnv{app, state, runtime}, invoke);
  });
  builder.observe(probe);

  auto context = build_context_on_startup_thread(config::embedded_asset_table());
  shell::gtk::reached(probe, "config-built");

  auto app = builder.build(std::move(context));
  if (!app) fatal(fmt::format("error while building the tolvek-quarn application: {}", app.error()));
  shell::gtk::reached(probe, "app-built");

  shell::run_app(*app, [state, instance](shell::AppHandle& handle, shell::RunEvent& event) {
    // Name and lock go before the process ends or replaces itself with an updated program.
    if (event.kind == shell::RunEventKind::exit) instance->release();
    commands::app::on_run_event(handle, *state, event);
  });
}

}  // namespace quarn::startup
