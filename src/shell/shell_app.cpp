#include "shell/shell_app.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <unistd.h>

#include "base/json_string.h"
#include "platform/random.h"
#include "shell/asset_response.h"
#include "shell/event_listeners.h"
#include "shell/facility_table.h"
#include "shell/ipc_request.h"
#include "shell/json_wipe.h"
#include "shell/native.h"
#include "shell/os_info.h"
#include "shell/process_restart.h"
#include "shell/scripts.h"
#include "shell/updater/updater.h"
#include "shell/updater_facility.h"
#include "shell/web_window.h"

// Last: Xlib defines Status, which is ours above.
#include <gdk/gdkx.h>
#undef Status

namespace quarn::shell {
namespace {

std::string random_key() {
  std::array<std::uint8_t, 32> bytes{};
  platform::random_bytes(bytes);
  std::string key;
  for (const auto byte : bytes) key += fmt::format("{:02x}", byte);
  return key;
}

// A response body handed to the engine without a copy; a command's answer is zeroed when the engine lets go.
struct ResponseBody {
  std::string text;
  bool wipe = false;
};

// Answers one scheme request with a status, a body and headers.
void finish(WebKitURISchemeRequest* request, guint status, std::string_view type, std::string body,
            const HeaderList& headers, bool wipe = false) {
  const auto length = body.size();
  auto* owned = new ResponseBody{std::move(body), wipe};
  auto* bytes = g_bytes_new_with_free_func(owned->text.data(), length,
                                           [](gpointer data) {
                                             auto* held = static_cast<ResponseBody*>(data);
                                             if (held->wipe) wipe_text(held->text);
                                             delete held;
                                           },
                                           owned);
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the type set above; without it "nosniff" makes WebKit drop the style sheet.
  soup_message_headers_replace(soup_headers, "Content-Type", std::string(type).c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

using base::json_string;

// An answer this large reaches the page as one message of its own. The engine reads a scheme response in pieces
// of 8 KiB, each a message to the web process: a listing of every note's text took seconds that way.
constexpr std::size_t delivered_answer_bytes = 256 * 1024;

// Zeroed once both the page's message and a fallback answer are done with it.
using SharedAnswer = std::shared_ptr<std::string>;

struct Delivery {
  GObjectPtr<WebKitURISchemeRequest> request;
  SharedAnswer text;
  std::uint64_t id;
};

void on_answer_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
    // The page holds the text now; the response only names it.
    finish(delivery->request.get(), 202, "application/json", std::to_string(delivery->id), ipc_response_headers());
    return;
  }
  std::fprintf(stderr, "a large answer went the usual way: %s\n", error ? error->message : "no page");
  g_clear_error(&error);
  finish(delivery->request.get(), 200, "application/json", std::string(*delivery->text), ipc_response_headers(), true);
}

// Hands the text to the page's bridge first and answers the request once the page has it.
void deliver_answer(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view key, std::uint64_t id,
                    std::string body) {
  const SharedAnswer text(new std::string(std::move(body)), [](std::string* held) {
    wipe_text(*held);
    delete held;
  });
  // The variant reads the text in place (with its closing NUL): valid UTF-8 with every NUL escaped.
  auto* held = new SharedAnswer(text);
  auto* value = g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                        [](gpointer data) { delete static_cast<SharedAnswer*>(data); }, held);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "key", g_variant_new_string(std::string(key).c_str()));
  g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
  g_variant_builder_add(&builder, "{sv}", "text", value);
  auto* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(view, "window.__TOLVEK_INTERNALS__.deliver(key, id, text);", -1,
                                                 arguments, nullptr, nullptr, nullptr, on_answer_delivered,
                                                 new Delivery{GObjectPtr<WebKitURISchemeRequest>::ref(request), text, id});
  g_variant_unref(arguments);
}

// Answers one page call once, from any thread; the answer is written on the event loop.
class IpcResponder final : public Responder {
 public:
  IpcResponder(std::weak_ptr<ShellApp> app, WebKitURISchemeRequest* request)
      : app_(std::move(app)), request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)) {}
  ~IpcResponder() override {
    // A call that nobody answered still gets its one answer.
    if (!answered_) answer(500, json_string("the command was dropped without an answer"));
  }
  void resolve(std::string json_text) override { answer(200, std::move(json_text)); }
  void reject(std::string json_text) override { answer(400, std::move(json_text)); }
  // The command answered, for the start-up probe.
  void name(std::string command) { command_ = std::move(command); }

 private:
  void answer(guint status, std::string body) {
    if (answered_.exchange(true)) return;
    auto request = std::move(request_);
    auto job = [app = app_, request, status, body = std::move(body), command = std::move(command_)]() mutable {
      auto live = app.lock();
      auto* view = webkit_uri_scheme_request_get_web_view(request.get());
      if (live && view && status == 200 && body.size() >= delivered_answer_bytes) {
        deliver_answer(request.get(), view, live->invoke_key(), live->next_delivery_id(), std::move(body));
      } else {
        finish(request.get(), status, "application/json", std::move(body), ipc_response_headers(), true);
      }
      if (live) live->answered(request.get(), command);
    };
    if (auto app = app_.lock(); app && !app->on_main_thread()) {
      app->post(std::move(job));
    } else {
      job();
    }
  }
  std::weak_ptr<ShellApp> app_;
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

void on_app_scheme(WebKitURISchemeRequest* request, gpointer app) {
  static_cast<ShellApp*>(app)->handle_asset(request);
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer app) { static_cast<ShellApp*>(app)->handle_ipc(request); }

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer app) {
  return static_cast<ShellApp*>(app)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app) {
  auto* shell = static_cast<ShellApp*>(app);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context().config.product_name.c_str());
  const auto& version = shell->context().package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

gboolean on_exit_signal(gpointer app) {
  static_cast<ShellApp*>(app)->exit_signal();
  return G_SOURCE_CONTINUE;
}

// Each display's exit handler decides what a broken connection means: the clipboard's marks its component dead,
// GDK's (ours below) ends the app.
int on_x_io_error(Display*) { return 0; }

void on_display_lost(Display*, void* app) { static_cast<ShellApp*>(app)->display_lost(); }

// How long the pages have to confirm a quit request, and how long more once the session insists with a second
// signal.
constexpr guint quit_bound_ms = 4000;
constexpr guint insisted_quit_ms = 1000;

}  // namespace

// The start-up benchmark's timeline names the page's first requests, when each was asked and answered.
constexpr int probed_requests = 40;

// How often the engine looks at its memory use.
constexpr double memory_check_seconds = 300;

void startup_probe(std::string_view marker) {
  // The start-up benchmark names a file to note when each step of the start was reached.
  static const char* const probe = std::getenv("TOLVEK_STARTUP_PROBE");
  if (probe && *probe) std::ofstream(probe, std::ios::app) << marker << ' ' << g_get_monotonic_time() << '\n';
}

bool startup_probed() {
  static const char* const probe = std::getenv("TOLVEK_STARTUP_PROBE");
  return probe && *probe;
}

namespace {

std::string script_call(std::string_view script, const Json& argument) {
  return fmt::format("{}({});", script, argument.dump());
}

}  // namespace

ShellApp::ShellApp(GeneratedContext context, AppParts parts, bool automated)
    : context_(std::move(context)),
      authority_(context_.capability, context_.manifests),
      parts_(std::move(parts)),
      automated_(automated),
      main_thread_(std::this_thread::get_id()),
      invoke_key_(random_key()),
      arguments_(process_arguments()) {
  if (auto executable = updater::running_executable()) executable_ = std::move(*executable);
  // Nothing the page does is kept by the engine itself: settings live in the store facility.
  // The engine's memory checks wake its processes every few seconds even while the window is hidden; one local
  // page needs them rarely.
  auto* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, memory_check_seconds);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  auto* website_data = webkit_website_data_manager_new_ephemeral();
  web_context_ = GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", website_data, "memory-pressure-settings", memory, nullptr)));
  g_object_unref(website_data);
  webkit_memory_pressure_settings_free(memory);
  auto* web = web_context_.get();
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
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
  if (has(Facility::store)) {
    store_ = std::make_unique<StoreFacility>(app_data_folder(context_.config.identifier),
                                             [](std::chrono::milliseconds delay, std::function<void()> job) {
                                               auto* boxed = new std::function<void()>(std::move(job));
                                               g_timeout_add_full(
                                                   G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                                   [](gpointer data) -> gboolean {
                                                     (*static_cast<std::function<void()>*>(data))();
                                                     return G_SOURCE_REMOVE;
                                                   },
                                                   boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
                                             },
                                             [this] { return next_resource_id(); });
  }
  if (has(Facility::updater)) {
    updater_ = std::make_unique<UpdaterFacility>(*this, updater_setup(context_, executable_.value_or("")));
  }
}

ShellApp::~ShellApp() = default;

void ShellApp::answered(WebKitURISchemeRequest* request, std::string_view command) {
  if (!startup_probed()) return;
  if (!std::exchange(first_answer_seen_, true)) startup_probe("first-answer");
  if (answers_probed_ < probed_requests) startup_probe(fmt::format("answered:{}#{}", command, ++answers_probed_));
  if (command != "list_notes" || std::exchange(notes_answer_seen_, true)) return;
  startup_probe("notes-answered");
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  if (auto window = view ? window_of(view) : nullptr) window->probe_painted("notes-painted");
}

bool ShellApp::has(Facility facility) const {
  return std::find(parts_.facilities.begin(), parts_.facilities.end(), facility) != parts_.facilities.end();
}

std::shared_ptr<void> ShellApp::state(std::type_index type) const {
  const auto found = parts_.states.find(type);
  return found == parts_.states.end() ? nullptr : found->second;
}

void ShellApp::post(std::function<void()> job) {
  auto* boxed = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::vector<std::shared_ptr<WebWindow>> ShellApp::windows() const { return windows_; }

std::shared_ptr<WebWindow> ShellApp::window_of(WebKitWebView* view) const {
  for (const auto& window : windows_) {
    if (window->web_view() == view) return window;
  }
  return nullptr;
}

WebKitWebView* ShellApp::automation_view() const {
  for (const auto& window : windows_) {
    if (window->config().label == "main") return window->web_view();
  }
  return windows_.empty() ? nullptr : windows_.front()->web_view();
}

void ShellApp::create_windows() {
  for (const auto& config : context_.config.windows) {
    // Each window has its own content manager: the bridge carries the window's label.
    auto* content = webkit_user_content_manager_new();
    const auto add = [content](const std::string& source) {
      auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    };
    add(script_call(scripts::text(scripts::bridge, scripts::bridge_size),
                    Json{{"key", invoke_key_}, {"origin", app_origin}, {"label", config.label}}));
    if (has(Facility::os)) add(script_call(scripts::text(scripts::os_info, scripts::os_info_size), os_internals()));
    if (has(Facility::opener) && parts_.opener_options.open_js_links_on_click) {
      add(script_call(scripts::text(scripts::open_links, scripts::open_links_size),
                      Json{{"origin", app_origin}, {"schemes", {"http:", "https:", "mailto:", "tel:"}}}));
    }
    auto window = std::make_shared<WebWindow>(*this, config, web_context_.get(), content, automated_);
    g_object_unref(content);
    windows_.push_back(window);
  }
  // Dark windows ask the desktop theme for its dark variant.
  const bool dark = std::any_of(context_.config.windows.begin(), context_.config.windows.end(),
                                [](const WindowConfig& config) { return config.theme == Theme::dark; });
  if (dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  for (const auto& window : windows_) window->load();
}

void ShellApp::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_exit_signal, this);
  g_unix_signal_add(SIGINT, on_exit_signal, this);
  g_unix_signal_add(SIGHUP, on_exit_signal, this);
  // GDK's own handler ends the process at once with code 1, the vault still open.
  if (auto* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(on_x_io_error);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_display_lost, this);
  }
  running_ = true;
  post([this] {
    create_windows();
    startup_probe("windows-created");
    // The setup hook never stops the app; a failure is its own to report.
    if (parts_.setup) (void)parts_.setup(shared_from_this());
    startup_probe("setup-done");
    RunEvent ready{RunEventKind::ready, std::nullopt, {}};
    if (run_handler_) run_handler_(*this, ready);
  });
  g_main_loop_run(loop_);
  end_process(true);
}

void ShellApp::end_process(bool display_alive) {
  running_ = false;
  if (store_) store_->flush();
  RunEvent done{RunEventKind::exit, exit_code_, {}};
  if (run_handler_) run_handler_(*this, done);
  // The program file found at start-up, which an update has replaced, takes over this process.
  if (restart_after_exit_ && display_alive) restart_process(executable_, arguments_, exit_code_);
  std::fflush(stdout);
  // GTK's exit hooks would talk to the display that is gone.
  if (!display_alive) _exit(exit_code_);
  std::exit(exit_code_);
}

void ShellApp::exit_signal() {
  // A repeated signal is the session insisting: the pages, asked once more, get a short last while.
  const bool repeated = ++exit_signals_ > 1 && !quit_event_.empty();
  request_exit(std::nullopt);
  if (repeated && !exiting_) insist_after(insisted_quit_ms);
}

Status ShellApp::observe_store_value(std::string_view path, std::string_view key,
                                     std::function<void(const Json& value)> observer) {
  // The store's commands all run on the main thread, and so do its observers.
  if (!store_) return fail("the store facility is not installed");
  return store_->observe(path, std::string(key), std::move(observer));
}

void ShellApp::bound_quit(std::string_view event) {
  if (!on_main_thread()) {
    post([self = shared_from_this(), event = std::string(event)] { self->bound_quit(event); });
    return;
  }
  if (!running_ || exiting_) return;
  quit_event_ = std::string(event);
  if (!quit_answerable()) {
    insist_after(0);
  } else if (quit_deadline_ == 0) {
    insist_after(quit_bound_ms);
  }
}

bool ShellApp::quit_answerable() const {
  return std::any_of(windows_.begin(), windows_.end(), [this](const auto& window) { return window->listens(quit_event_); });
}

void ShellApp::page_gone() {
  if (!quit_event_.empty() && running_ && !exiting_ && !quit_answerable()) insist_after(0);
}

void ShellApp::insist_after(guint ms) {
  if (quit_deadline_ != 0) g_source_remove(quit_deadline_);
  quit_deadline_ = g_timeout_add(
      ms,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<ShellApp*>(data);
        app->quit_deadline_ = 0;
        app->insist_on_exit();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellApp::insist_on_exit() {
  if (!running_ || exiting_) return;
  RunEvent event{RunEventKind::exit_requested, std::nullopt, {}};
  if (run_handler_) run_handler_(*this, event);
  if (!exiting_) finish_exit(0);
}

void ShellApp::display_lost() {
  std::fprintf(stderr, "the connection to the display was lost\n");
  if (running_ && !exiting_) {
    RunEvent event{RunEventKind::exit_requested, std::nullopt, {}};
    if (run_handler_) run_handler_(*this, event);
  }
  end_process(false);
}

void ShellApp::request_exit(std::optional<int> code) {
  if (!on_main_thread()) {
    post([self = shared_from_this(), code] { self->request_exit(code); });
    return;
  }
  if (!running_ || exiting_) return;
  bool prevented = false;
  RunEvent event{RunEventKind::exit_requested, code, [&prevented] { prevented = true; }};
  if (run_handler_) run_handler_(*this, event);
  // The restart code is never held back.
  if (prevented && code != restart_exit_code) return;
  finish_exit(code.value_or(0));
}

void ShellApp::finish_exit(int code) {
  exiting_ = true;
  exit_code_ = code;
  if (code != restart_exit_code) {
    g_main_loop_quit(loop_);
    return;
  }
  restart_after_exit_ = true;
  // A restart goes ahead, but the pages first run what was sent to them (the quit request among it): the
  // loop ends once each page has answered a script queued behind those, or after a short wait.
  struct Flush {
    GMainLoop* loop = nullptr;
    std::size_t waiting = 0;
    void answered() {
      if (waiting == 0) return;
      --waiting;
      if (waiting == 0) g_main_loop_quit(loop);
    }
  };
  auto flush = std::make_shared<Flush>(Flush{loop_, 0});
  using Handle = std::shared_ptr<Flush>;
  for (const auto& window : windows_) {
    if (!window->shows_local_page()) continue;
    ++flush->waiting;
    webkit_web_view_evaluate_javascript(
        window->web_view(), "0", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Handle> handle(static_cast<Handle*>(data));
          if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            g_object_unref(value);
          }
          (*handle)->answered();
        },
        new Handle(flush));
  }
  if (flush->waiting == 0) {
    g_main_loop_quit(loop_);
    return;
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 2000,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<Handle*>(data)->get()->loop);
        return G_SOURCE_REMOVE;
      },
      new Handle(flush), [](gpointer data) { delete static_cast<Handle*>(data); });
}

void ShellApp::exit(int code) {
  if (!running_) {
    if (store_) store_->flush();
    std::fflush(stdout);
    std::exit(code);
  }
  request_exit(code);
}

void ShellApp::restart() { exit(restart_exit_code); }

void ShellApp::window_destroyed(WebWindow& window) {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
  if (found == windows_.end()) return;
  auto keep = *found;
  windows_.erase(found);
  // The last window gone is an exit request, which the run-event handler may hold back.
  if (windows_.empty()) request_exit(std::nullopt);
}

std::shared_ptr<Window> ShellApp::get_webview_window(std::string_view label) {
  // The window list belongs to the event loop; other threads ask it there.
  if (!on_main_thread()) {
    auto answer = std::make_shared<std::promise<std::shared_ptr<Window>>>();
    auto future = answer->get_future();
    post([self = shared_from_this(), label = std::string(label), answer] { answer->set_value(self->get_webview_window(label)); });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return nullptr;
    return future.get();
  }
  for (const auto& window : windows_) {
    if (window->config().label == label) return window;
  }
  return nullptr;
}

Status ShellApp::emit(std::string_view event, const Json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  if (!on_main_thread()) {
    post([self = shared_from_this(), event = std::string(event), payload] { (void)self->emit(event, payload); });
    return {};
  }
  for (const auto& window : windows_) window->deliver(event, payload);
  return {};
}

std::uint64_t ShellApp::listen(WebWindow& window, std::string event, std::uint64_t handler) {
  const auto id = next_listener_++;
  window.listen(id, std::move(event), handler);
  return id;
}

void ShellApp::menu_event(std::string_view id) {
  if (!on_main_thread()) {
    post([self = shared_from_this(), id = std::string(id)] { self->menu_event(id); });
    return;
  }
  if (parts_.menu_listener) parts_.menu_listener(*this, id);
}

void ShellApp::handle_asset(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto answer = asset_response(context_.assets, context_.config.csp, uri ? uri : "", path ? path : "");
  finish(request, answer.status, answer.content_type, std::move(answer.body), answer.headers);
}

namespace {

std::optional<std::string_view> given(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

}  // namespace

void ShellApp::handle_ipc(WebKitURISchemeRequest* request) {
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? window_of(view) : nullptr;
  const IpcRequestHead head{
      .method = given(webkit_uri_scheme_request_get_http_method(request)),
      .uri = given(webkit_uri_scheme_request_get_uri(request)),
      .path = given(webkit_uri_scheme_request_get_path(request)),
      .origin = given(headers ? soup_message_headers_get_one(headers, "Origin") : nullptr),
      .key = given(headers ? soup_message_headers_get_one(headers, std::string(invoke_key_header).c_str()) : nullptr),
      .content_type = given(headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr),
      .from_app_page = window && window->shows_local_page(),
  };

  // The body is read and parsed in the one block the stream hands us, which is zeroed before it goes back:
  // it may carry a password or a secret.
  GBytes* bytes = nullptr;
  const auto read_body = [request, &bytes]() -> Result<std::span<char>> {
    if (auto* stream = webkit_uri_scheme_request_get_http_body(request)) {
      GError* error = nullptr;
      bytes = g_input_stream_read_bytes(stream, max_ipc_body + 1, nullptr, &error);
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
  auto read = read_ipc_request(head, invoke_key_, read_body);
  if (bytes) {
    gsize size = 0;
    // Ours alone: read_bytes made the block for this read.
    if (auto* data = const_cast<void*>(g_bytes_get_data(bytes, &size)); data && size > 0) wipe_bytes(data, size);
    g_bytes_unref(bytes);
  }

  if (std::holds_alternative<IpcPreflight>(read)) {
    finish(request, 204, "text/plain", "", ipc_response_headers());
    return;
  }
  auto responder = std::make_unique<IpcResponder>(weak_from_this(), request);
  if (auto* refused = std::get_if<IpcRefusal>(&read)) {
    responder->reject(json_string(refused->text));
    return;
  }
  auto& call = std::get<IpcCall>(read);
  const std::string command = std::move(call.command);
  InvokePayload payload = std::move(call.payload);
  // Whatever the command did with it, the payload's texts are zeroed before they are released.
  struct WipeAtEnd {
    InvokePayload& payload;
    ~WipeAtEnd() {
      try {
        wipe_payload(payload);
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
        // Only running out of memory for the walk gets here; the payload is freed all the same.
      }
    }
  } wipe_at_end{payload};

  if (!std::exchange(first_command_seen_, true)) startup_probe("first-command");
  if (startup_probed() && requests_probed_ < probed_requests) {
    startup_probe(fmt::format("asked:{}#{}", command, ++requests_probed_));
  }
  responder->name(command);

  if (command.starts_with("plugin:")) {
    auto allowed = authority_.check(command, CallOrigin{window->config().label, window->shows_local_page()});
    if (!allowed) {
      responder->reject(json_string(allowed.error()));
      return;
    }
    if (command.starts_with("plugin:updater|")) {
      // Network and disk work: answered later, from the blocking pool's completion.
      if (!updater_) {
        responder->reject(json_string("the updater facility is not installed"));
        return;
      }
      // Read in place: a copy of the payload would recurse once per level of nesting.
      static const Json no_arguments = Json::object();
      const Json& args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : no_arguments;
      updater_->call(std::string_view(command).substr(std::string_view("plugin:updater|").size()), args, window,
                     std::move(responder));
      return;
    }
    auto answer = framework_command(command, payload, window);
    if (answer) {
      responder->resolve(answer->dump(-1, ' ', false, Json::error_handler_t::replace));
    } else {
      responder->reject(json_string(answer.error()));
    }
    return;
  }

  Invoke invoke{command, std::move(payload), window->config().label, std::move(responder)};
  const bool known = parts_.invoke_handler && parts_.invoke_handler(shared_from_this(), invoke);
  if (!known && invoke.responder) invoke.responder->reject(json_string(fmt::format("Command {} not found", command)));
  wipe_payload(invoke.payload);
}

// Builder and the free functions of app.h / native.h.

Builder& Builder::plugin(Facility facility) {
  parts_.facilities.push_back(facility);
  return *this;
}

Builder& Builder::opener(OpenerOptions options) {
  parts_.opener_options = options;
  return plugin(Facility::opener);
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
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

Result<std::shared_ptr<ShellApp>> Builder::build(GeneratedContext context) {
  int argc = 0;
  char** argv = nullptr;
  // Started by a WebDriver session (WebKitWebDriver passes the browser arguments it was given).
  const auto arguments = process_arguments();
  const bool automated = std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();
  // The clipboard, hot key and window operations are X11's: under Wayland the app runs through XWayland.
  setenv("GDK_BACKEND", "x11", 0);
  // The engine's own memory monitor reads the system's memory figures every 5 s for the life of the process, hidden
  // or not; the web context's memory settings keep the pages' own, rarer checks.
  setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  // Windows carry the app id as their WM_CLASS, so desktops match them to the installed desktop entry.
  g_set_prgname(context.config.identifier.c_str());
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open a display for GTK");
  startup_probe("gtk-ready");
  gdk_set_program_class(context.config.identifier.c_str());
  if (context.config.windows.empty()) return fail("the configuration has no window");
  return std::make_shared<ShellApp>(std::move(context), std::move(parts_), automated);
}

void run_app(const std::shared_ptr<ShellApp>& app, RunEventHandler handler) { app->run(std::move(handler)); }

std::shared_ptr<void> managed_state(AppHandle& app, std::type_index type) {
  auto* shell = dynamic_cast<ShellApp*>(&app);
  return shell ? shell->state(type) : nullptr;
}

GtkBox* menu_slot(Window& window) {
  auto* web = dynamic_cast<WebWindow*>(&window);
  return web ? web->menu_slot() : nullptr;
}

void run_edit_command(Window& window, StandardEditItem item) {
  if (auto* web = dynamic_cast<WebWindow*>(&window)) web->edit(item);
}

void deliver_menu_event(AppHandle& app, std::string_view id) {
  if (auto* shell = dynamic_cast<ShellApp*>(&app)) shell->menu_event(id);
}

std::optional<Icon> default_window_icon(AppHandle& app) {
  auto* shell = dynamic_cast<ShellApp*>(&app);
  if (!shell) return std::nullopt;
  return shell->context().default_window_icon;
}

GtkWindow* native_window(Window& window) {
  auto* web = dynamic_cast<WebWindow*>(&window);
  return web ? web->gtk_window() : nullptr;
}

void run_on_main_thread(AppHandle& app, std::function<void()> job) {
  auto* shell = dynamic_cast<ShellApp*>(&app);
  if (!shell) return;
  if (shell->on_main_thread()) {
    job();
  } else {
    shell->post(std::move(job));
  }
}

}  // namespace quarn::shell
