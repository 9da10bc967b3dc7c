#include "shell/gtk/app.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>

#include <fmt/format.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include "base/json_wipe.h"
#include "platform/random.h"
#include "shell/engine/ipc_request.h"
#include "shell/engine/process_restart.h"
#include "shell/gtk/font_families.h"
#include "shell/gtk/own_environment.h"
#include "shell/gtk/updater_facility.h"
#include "shell/gtk/web_window.h"
#include "shell/updater/updater.h"

// Last: Xlib defines Status, which is ours above.
#include <gdk/gdkx.h>
#undef Status

namespace quarn::shell::gtk {
namespace {

std::string random_key() {
  std::array<std::uint8_t, 32> bytes{};
  platform::random_bytes(bytes);
  std::string key;
  for (const auto byte : bytes) key += fmt::format("{:02x}", byte);
  return key;
}

// How often the web engine looks at its memory use.
constexpr double memory_check_seconds = 300;

// The one web context of the app, with its memory settings; the schemes are registered on it after.
GObjectPtr<WebKitWebContext> make_web_context() {
  // The engine's memory checks wake its processes every few seconds even while the window is hidden; one local
  // page needs them rarely.
  auto* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, memory_check_seconds);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  auto* website_data = webkit_website_data_manager_new_ephemeral();
  GObjectPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", website_data, "memory-pressure-settings", memory, nullptr)));
  g_object_unref(website_data);
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// A response body handed to the web engine without a copy; a command's answer is zeroed when it lets go.
struct ResponseBody {
  std::string text;
  bool wipe = false;
};

// One scheme request of WebKit's, answered once.
class GtkSchemeRequest final : public engine::SchemeRequest {
 public:
  explicit GtkSchemeRequest(WebKitURISchemeRequest* request)
      : request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)) {}

  void finish(engine::SchemeResponse answer, bool wipe) override {
    const auto length = answer.body.size();
    auto* owned = new ResponseBody{std::move(answer.body), wipe};
    auto* bytes = g_bytes_new_with_free_func(
        owned->text.data(), length,
        [](gpointer data) {
          auto* held = static_cast<ResponseBody*>(data);
          if (held->wipe) base::wipe_text(held->text);
          delete held;
        },
        owned);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Setting the headers replaces the type set above; without it "nosniff" makes WebKit drop the style sheet.
    soup_message_headers_replace(soup_headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers)
      soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request_.get(), response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
};

std::optional<std::string_view> given(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean on_exit_signal(gpointer engine) {
  static_cast<engine::Engine*>(engine)->exit_signal();
  return G_SOURCE_CONTINUE;
}

// Each display's exit handler decides what a broken connection means: the clipboard's marks its component dead,
// GDK's (ours below) ends the app.
int on_x_io_error(Display*) { return 0; }

void on_display_lost(Display*, void* engine) { static_cast<engine::Engine*>(engine)->display_lost(); }

}  // namespace

App::App(GeneratedContext context, AppParts parts, engine::EngineSetup setup, bool automated)
    : main_thread_(std::this_thread::get_id()), automated_(automated), web_context_(make_web_context()) {
  auto* web = web_context_.get();
  webkit_web_context_register_uri_scheme(web, std::string(app_scheme).c_str(), on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(ipc_scheme).c_str(), on_ipc_scheme, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(ipc_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(ipc_scheme).c_str());
  if (automated_) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  setup.invoke_key = random_key();
  setup.store_folder = app_data_folder(context.config.identifier);
  // Read at start-up: once an update replaced the program, /proc/self/exe names a deleted file.
  if (auto executable = updater::running_executable()) setup.executable = std::move(*executable);
  setup.arguments = engine::process_arguments();
  const auto executable = setup.executable.value_or("");
  engine_ = std::make_shared<engine::Engine>(std::move(context), std::move(parts), *this, std::move(setup));
  if (engine_->has(Facility::updater)) {
    engine_->install_updater(
        std::make_unique<UpdaterFacility>(*engine_, updater_setup(engine_->context(), executable)));
  }
}

App::~App() = default;

void App::post(std::function<void()> job) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), free_job);
}

engine::TimerId App::after(std::chrono::milliseconds delay, std::function<void()> job) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_job,
                            new std::function<void()>(std::move(job)), free_job);
}

void App::cancel(engine::TimerId timer) { g_source_remove(static_cast<guint>(timer)); }

void App::run_loop() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  auto* engine = engine_.get();
  g_unix_signal_add(SIGTERM, on_exit_signal, engine);
  g_unix_signal_add(SIGINT, on_exit_signal, engine);
  g_unix_signal_add(SIGHUP, on_exit_signal, engine);
  // GDK's own handler ends the process at once with code 1, the vault still open.
  if (auto* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(on_x_io_error);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_display_lost, engine);
  }
  g_main_loop_run(loop_);
}

void App::quit_loop() { g_main_loop_quit(loop_); }

std::shared_ptr<engine::PageWindow> App::create_window(const WindowConfig& config,
                                                       const std::vector<std::string>& scripts) {
  auto* content = webkit_user_content_manager_new();
  for (const auto& source : scripts) {
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  auto window = std::make_shared<WebWindow>(*engine_, config, web_context_.get(), content, automated_);
  g_object_unref(content);
  return window;
}

void App::prefer_dark_theme() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

Status App::launch_uri(std::string_view uri) {
  // The display's launch context also hands the launched program its start-up notice, so it may take the focus.
  auto* display = gdk_display_get_default();
  GObjectPtr<GAppLaunchContext> launch(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                               : g_app_launch_context_new());
  for (const auto& name : own_variables()) g_app_launch_context_unsetenv(launch.get(), name.c_str());
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), launch.get(), &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail(std::move(message));
  }
  return {};
}

bool App::lacks_font_family(std::string_view family) {
  // The engine's lookups of a missing family cost it a walk over every family the configuration substitutes,
  // for each face and size; one listing here costs a fraction of one of them.
  const auto known = missing_fonts_.find(family);
  if (known != missing_fonts_.end()) return known->second;
  const bool missing = font_family_missing(family);
  missing_fonts_.emplace(std::string(family), missing);
  return missing;
}

std::shared_ptr<WebWindow> App::window_of(WebKitWebView* view) const {
  for (const auto& window : engine_->windows()) {
    auto web = std::static_pointer_cast<WebWindow>(window);
    if (web->web_view() == view) return web;
  }
  return nullptr;
}

std::shared_ptr<WebWindow> App::web_window(std::string_view label) const {
  // Every window of the engine is one this backend made.
  return std::static_pointer_cast<WebWindow>(engine_->window(label));
}

std::optional<NativeWindow> App::window(std::string_view label) {
  auto web = web_window(label);
  if (!web) return std::nullopt;
  std::weak_ptr<WebWindow> weak = web;
  return NativeWindow{web->gtk_window(), web->menu_slot(), [weak](StandardEditItem item) {
                        if (auto live = weak.lock()) live->edit(item);
                      }};
}

void App::deliver_menu_event(std::string_view id) { engine_->menu_event(id); }

std::optional<Icon> App::default_window_icon() const { return engine_->context().default_window_icon; }

void App::run_on_main_thread(std::function<void()> job) {
  if (on_main_thread()) {
    job();
  } else {
    post(std::move(job));
  }
}

void App::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GtkSchemeRequest answer(request);
  static_cast<App*>(self)->engine_->handle_asset(uri ? uri : "", path ? path : "", answer);
}

void App::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<App*>(self)->handle_ipc(request);
}

void App::handle_ipc(WebKitURISchemeRequest* request) {
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? window_of(view) : nullptr;
  const engine::IpcRequestHead head{
      .method = given(webkit_uri_scheme_request_get_http_method(request)),
      .uri = given(webkit_uri_scheme_request_get_uri(request)),
      .path = given(webkit_uri_scheme_request_get_path(request)),
      .origin = given(headers ? soup_message_headers_get_one(headers, "Origin") : nullptr),
      .key = given(headers ? soup_message_headers_get_one(headers, std::string(engine::invoke_key_header).c_str())
                           : nullptr),
      .content_type = given(headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr),
      .from_app_page = window && window->shows_local_page(),
  };

  // The body is read and parsed in the one block the stream hands us, which is zeroed before it goes back:
  // it may carry a password or a secret.
  GBytes* bytes = nullptr;
  const auto read_body = [request, &bytes]() -> Result<std::span<char>> {
    if (auto* stream = webkit_uri_scheme_request_get_http_body(request)) {
      GError* error = nullptr;
      bytes = g_input_stream_read_bytes(stream, engine::max_ipc_body + 1, nullptr, &error);
      g_object_unref(stream);
      if (!bytes) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(std::move(message));
      }
    }
    gsize size = 0;
    auto* data = bytes ? static_cast<char*>(const_cast<void*>(g_bytes_get_data(bytes, &size))) : nullptr;
    return std::span<char>(data, data ? size : 0);
  };
  // The page's script runs: keys typed while it loaded go to it now.
  if (head.from_app_page) window->page_listening();
  auto read = engine_->read_request(head, read_body);
  if (bytes) {
    gsize size = 0;
    // Ours alone: read_bytes made the block for this read.
    if (auto* data = const_cast<void*>(g_bytes_get_data(bytes, &size)); data && size > 0) base::wipe_bytes(data, size);
    g_bytes_unref(bytes);
  }
  engine_->handle_request(std::move(read), std::make_shared<GtkSchemeRequest>(request), window);
}

void App::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  const auto& context = static_cast<App*>(self)->engine_->context();
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, context.config.product_name.c_str());
  const auto& version = context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* App::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  const auto* app = static_cast<App*>(self);
  if (auto main = app->web_window("main")) return main->web_view();
  const auto windows = app->engine_->windows();
  return windows.empty() ? nullptr : std::static_pointer_cast<WebWindow>(windows.front())->web_view();
}

}  // namespace quarn::shell::gtk
