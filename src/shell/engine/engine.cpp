/*
 * Runs the application. The Engine creates the configured windows with their injected scripts and
 * drives the backend's event loop. It routes each page call either to a framework facility or to
 * the app's invoke handler, answers every call through an IpcResponder, and manages exit and
 * restart. Work that touches windows, listeners or the run-event handler happens on the loop, and
 * methods reached from other threads post themselves there first. Exit goes through request_exit,
 * which the handler may prevent, or through a deadline from bound_quit or exit_signal that forces
 * it; finish_exit then stops the loop, waiting first on local pages when the exit is a restart.
 */
#include "shell/engine/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <fmt/format.h>
#include <unistd.h>

#include "base/json_string.h"
#include "base/json_wipe.h"
#include "shell/engine/asset_response.h"
#include "shell/engine/event_listeners.h"
#include "shell/engine/facility_table.h"
#include "shell/engine/font_stacks.h"
#include "shell/engine/link_policy.h"
#include "shell/engine/os_info.h"
#include "shell/engine/process_restart.h"
#include "shell/scripts.h"

namespace quarn::shell::engine {
namespace {

using base::json_string;

// How long get_webview_window blocks a thread other than the loop's while it waits for the loop to
// answer.
constexpr auto main_thread_wait = std::chrono::seconds(5);

// Builds a call of a script text on one JSON argument: script "f" with {"a":1} gives
// "f({"a":1});".
std::string script_call(std::string_view script, const Json& argument) {
  return fmt::format("{}({});", script, argument.dump());
}

// Answers one page call once, from any thread; the answer is written on the event loop.
class IpcResponder final : public Responder {
 public:
  // Holds the engine and the window weakly, so a responder that outlives either one can still
  // answer. Once the engine is gone, the request is finished directly with a plain JSON response.
  IpcResponder(std::weak_ptr<Engine> engine, std::shared_ptr<SchemeRequest> request, std::weak_ptr<PageWindow> window)
      : engine_(std::move(engine)), request_(std::move(request)), window_(std::move(window)) {}
  ~IpcResponder() override {
    // A call that nobody answered still gets its one answer.
    if (!answered_) answer(500, json_string("the command was dropped without an answer"));
  }
  void resolve(std::string json_text) override { answer(200, std::move(json_text)); }
  void reject(std::string json_text) override { answer(400, std::move(json_text)); }
  // The command answered, for the observer.
  void name(std::string command) { command_ = std::move(command); }

 private:
  void answer(unsigned status, std::string body) {
    // The exchange lets only the first of resolve, reject or the destructor answer, even across
    // threads; every later answer is dropped.
    if (answered_.exchange(true)) return;
    // The job takes the request and the command out of the responder, since this is their only
    // use.
    auto job = [engine = engine_, request = std::move(request_), window = window_, status, body = std::move(body),
                command = std::move(command_)]() mutable {
      if (auto live = engine.lock()) {
        live->answer(request, window, status, std::move(body), command);
      } else {
        request->finish(SchemeResponse{status, "application/json", std::move(body), ipc_response_headers()}, true);
      }
    };
    // Off the loop the job is posted. On the loop, or once the engine is gone, it runs at once on
    // the calling thread.
    if (auto live = engine_.lock(); live && !live->backend().on_main_thread()) {
      live->backend().post(std::move(job));
    } else {
      job();
    }
  }
  std::weak_ptr<Engine> engine_;
  std::shared_ptr<SchemeRequest> request_;
  std::weak_ptr<PageWindow> window_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

// The facilities' view of the engine, for one call from one window.
class WindowFacilities final : public FacilityHost {
 public:
  // Built on the stack for each framework call. It borrows the engine and shares ownership of the
  // calling window, which facilities get by default.
  WindowFacilities(Engine& engine, std::shared_ptr<PageWindow> window) : engine_(engine), window_(std::move(window)) {}

  const AppConfig& config() const override { return engine_.context().config; }
  std::uint64_t listen(std::string event, std::uint64_t handler) override {
    return engine_.listen(*window_, std::move(event), handler);
  }
  void unlisten(std::uint64_t id) override { window_->unlisten(id); }
  Status emit(std::string_view event, const Json& payload) override { return engine_.emit(event, payload); }
  // An empty label delivers to every window; any other label delivers only to windows with that
  // label.
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    for (const auto& window : engine_.windows()) {
      if (label.empty() || window->label() == label) window->deliver(event, payload);
    }
  }
  // The id is tried in the store first, then in the updater. The result is false when neither one
  // has the id or neither is installed.
  bool close_resource(std::uint64_t rid) override {
    return (engine_.store() && engine_.store()->close_resource(rid)) ||
           (engine_.updater() && engine_.updater()->close_resource(rid));
  }
  Result<Json> store(std::string_view command, const Json& args) override {
    if (!engine_.store()) return fail("the store facility is not installed");
    return engine_.store()->call(command, args);
  }
  Status open_url(std::string_view url) override { return engine_.open_url(url); }
  void exit(int code) override { engine_.exit(code); }
  void restart() override { engine_.restart(); }
  // Without a label this is the calling window; an unknown label gives null.
  PageWindow* window(const std::optional<std::string>& label) override {
    return label ? engine_.window(*label).get() : window_.get();
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& window : engine_.windows()) labels.push_back(window->label());
    return labels;
  }
  // Without the updater the call is rejected at once; otherwise the responder passes to the
  // updater, which answers it later.
  void check_update(std::unique_ptr<Responder> responder) override {
    if (!engine_.updater()) return responder->reject(json_string("the updater facility is not installed"));
    engine_.updater()->check(std::move(responder));
  }
  void download_and_install(const Json& args, std::unique_ptr<Responder> responder) override {
    if (!engine_.updater()) return responder->reject(json_string("the updater facility is not installed"));
    engine_.updater()->download_and_install(args, window_, std::move(responder));
  }

 private:
  Engine& engine_;
  std::shared_ptr<PageWindow> window_;
};

}  // namespace

Engine::Engine(GeneratedContext context, AppParts parts, Backend& backend, EngineSetup setup)
    : context_(std::move(context)),
      authority_(context_.capability, context_.manifests),
      parts_(std::move(parts)),
      backend_(backend),
      setup_(std::move(setup)) {
  // Nothing the page does is kept by the engine itself: settings live in the store facility.
  if (has(Facility::store)) {
    // The engine owns the store and gives it the backend's timer as a scheduler and the engine's
    // resource counter for ids. Both captures therefore live as long as the store does.
    store_ = std::make_unique<StoreFacility>(
        setup_.store_folder,
        [&backend = backend_](std::chrono::milliseconds delay, std::function<void()> job) {
          (void)backend.after(delay, std::move(job));
        },
        [this] { return next_resource_id(); });
  }
}

Engine::~Engine() = default;

bool Engine::has(Facility facility) const {
  return std::find(parts_.facilities.begin(), parts_.facilities.end(), facility) != parts_.facilities.end();
}

void Engine::reached(std::string_view step) const {
  if (setup_.observer) setup_.observer->reached(step);
}

// Returns the first window whose label matches exactly, or null.
std::shared_ptr<PageWindow> Engine::window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

// Every window is created before any of them loads, so no page starts while later windows are
// still being built.
void Engine::create_windows() {
  for (const auto& config : context_.config.windows) {
    // Each window has scripts of its own: the bridge carries the window's label.
    std::vector<std::string> scripts;
    // The bridge is given the invoke key, the app origin and this window's label.
    scripts.push_back(script_call(scripts::text(scripts::bridge, scripts::bridge_size),
                                  Json{{"key", setup_.invoke_key}, {"origin", app_origin}, {"label", config.label}}));
    if (has(Facility::os)) {
      scripts.push_back(script_call(scripts::text(scripts::os_info, scripts::os_info_size), os_internals()));
    }
    // The link script is added only with the opener facility and its click option. It is given the
    // origin and the schemes http:, https:, mailto: and tel:.
    if (has(Facility::opener) && parts_.opener_options.open_js_links_on_click) {
      scripts.push_back(script_call(scripts::text(scripts::open_links, scripts::open_links_size),
                                    Json{{"origin", app_origin}, {"schemes", {"http:", "https:", "mailto:", "tel:"}}}));
    }
    if (setup_.observer) {
      // The observer may supply a script of its own; an empty one is skipped.
      if (auto watch = setup_.observer->page_script(); !watch.empty()) scripts.push_back(std::move(watch));
    }
    windows_.push_back(backend_.create_window(config, scripts));
  }
  for (const auto& window : windows_) window->load();
  // Once the pages are on their way: the toolkit restyles everything for the dark theme, which takes a good while,
  // and nothing is drawn before the loop runs, so the windows still show dark from their first frame.
  const bool dark = std::any_of(context_.config.windows.begin(), context_.config.windows.end(),
                                [](const WindowConfig& config) { return config.theme == Theme::dark; });
  // A single dark window is enough to switch the whole toolkit theme.
  if (dark) backend_.prefer_dark_theme();
}

// Runs as the loop's first job: the windows, then the setup hook with a shared pointer to the
// engine, then the ready event. The observer hears the first two steps.
void Engine::start() {
  create_windows();
  reached("windows-created");
  // The setup hook never stops the app; a failure is its own to report.
  if (parts_.setup) (void)parts_.setup(shared_from_this());
  reached("setup-done");
  RunEvent ready{RunEventKind::ready, std::nullopt, {}};
  if (run_handler_) run_handler_(*this, ready);
}

// Needs an Engine owned by a shared_ptr, because it posts shared_from_this. The loop runs until
// finish_exit quits it; ended() then flushes the store and reports the exit event.
int Engine::run_until_exit(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  running_ = true;
  backend_.post([self = shared_from_this()] { self->start(); });
  backend_.run_loop();
  ended();
  return exit_code_;
}

// Never returns: end_process finishes the process, handing it to restart_process first when a
// restart was asked for.
void Engine::run(RunEventHandler handler) {
  run_until_exit(std::move(handler));
  end_process(true);
}

void Engine::ended() {
  running_ = false;
  if (store_) store_->flush();
  RunEvent done{RunEventKind::exit, exit_code_, {}};
  if (run_handler_) run_handler_(*this, done);
}

void Engine::end_process(bool display_alive) {
  // The program file found at start-up, which an update has replaced, takes over this process.
  if (restart_after_exit_ && display_alive) restart_process(setup_.executable, setup_.arguments, exit_code_);
  std::fflush(stdout);
  // The platform's exit hooks would talk to the display that is gone.
  if (!display_alive) _exit(exit_code_);
  std::exit(exit_code_);
}

void Engine::exit_signal() {
  // A repeated signal is the session insisting: the pages, asked once more, get a short last while.
  const bool repeated = ++exit_signals_ > 1 && !quit_event_.empty();
  request_exit(std::nullopt);
  // A repeated signal replaces any pending deadline with insisted_quit. After that wait,
  // insist_on_exit ends the app even if the handler held the request back.
  if (repeated && !exiting_) insist_after(insisted_quit);
}

void Engine::display_lost() {
  std::fprintf(stderr, "the connection to the display was lost\n");
  if (running_ && !exiting_) {
    // This exit_requested event has no prevent callback, so the handler only hears about the exit.
    // The process then ends at once through _exit.
    RunEvent event{RunEventKind::exit_requested, std::nullopt, {}};
    if (run_handler_) run_handler_(*this, event);
  }
  ended();
  end_process(false);
}

Status Engine::observe_store_value(std::string_view path, std::string_view key,
                                   std::function<void(const Json& value)> observer) {
  // The store's commands all run on the event loop, and so do its observers.
  if (!store_) return fail("the store facility is not installed");
  return store_->observe(path, std::string(key), std::move(observer));
}

// Names the page event that asks pages to quit, and sets a deadline for it. If no window listens
// for the event, exit is forced on the next loop turn. Otherwise it is forced after quit_bound,
// unless a deadline is already pending, in which case that one is kept.
void Engine::bound_quit(std::string_view event) {
  if (!backend_.on_main_thread()) {
    backend_.post([self = shared_from_this(), event = std::string(event)] { self->bound_quit(event); });
    return;
  }
  if (!running_ || exiting_) return;
  quit_event_ = std::string(event);
  if (!quit_answerable()) {
    insist_after(std::chrono::milliseconds(0));
  } else if (!quit_deadline_) {
    insist_after(quit_bound);
  }
}

bool Engine::quit_answerable() const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [this](const auto& window) { return window->listens(quit_event_); });
}

// A crashed page may have been the only listener for the quit event. Then nothing can answer it,
// and exit is forced on the next loop turn.
void Engine::page_gone(PageWindow& window) {
  window.process_gone();
  if (!quit_event_.empty() && running_ && !exiting_ && !quit_answerable()) insist_after(std::chrono::milliseconds(0));
}

// Only one deadline exists at a time: a new one cancels the old. The timer holds the engine
// weakly, so it does nothing if the engine is gone, and it clears quit_deadline_ before acting.
void Engine::insist_after(std::chrono::milliseconds wait) {
  if (quit_deadline_) backend_.cancel(*quit_deadline_);
  quit_deadline_ = backend_.after(wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->quit_deadline_.reset();
      self->insist_on_exit();
    }
  });
}

void Engine::insist_on_exit() {
  if (!running_ || exiting_) return;
  RunEvent event{RunEventKind::exit_requested, std::nullopt, {}};
  if (run_handler_) run_handler_(*this, event);
  // Exits with code 0 unless the handler already started an exit itself; no prevent callback was
  // offered.
  if (!exiting_) finish_exit(0);
}

void Engine::request_exit(std::optional<int> code) {
  if (!backend_.on_main_thread()) {
    backend_.post([self = shared_from_this(), code] { self->request_exit(code); });
    return;
  }
  if (!running_ || exiting_) return;
  bool prevented = false;
  // prevented is captured by reference and is valid only during the handler call, so a prevent
  // callback kept and called later would write to a dead variable.
  RunEvent event{RunEventKind::exit_requested, code, [&prevented] { prevented = true; }};
  if (run_handler_) run_handler_(*this, event);
  // The restart code is never held back.
  if (prevented && code != restart_exit_code) return;
  finish_exit(code.value_or(0));
}

// exiting_ is set first so that later requests, deadlines and page losses are ignored.
void Engine::finish_exit(int code) {
  exiting_ = true;
  exit_code_ = code;
  if (code != restart_exit_code) {
    backend_.quit_loop();
    return;
  }
  restart_after_exit_ = true;
  // A restart goes ahead, but the pages first run what was sent to them (the quit request among it): the
  // loop ends once each page has answered a script queued behind those, or after a short wait.
  struct Flush {
    Backend& backend;
    std::size_t waiting = 0;
    bool done = false;
    void end() {
      // The exchange makes end run once: whichever comes first, the last page's script answer or
      // the restart_flush timer, quits the loop, and the other does nothing.
      if (std::exchange(done, true)) return;
      backend.quit_loop();
    }
  };
  auto flush = std::make_shared<Flush>(Flush{backend_});
  for (const auto& window : windows_) {
    // Only windows showing a local page are counted and waited for.
    if (window->shows_local_page()) ++flush->waiting;
  }
  if (flush->waiting == 0) {
    backend_.quit_loop();
    return;
  }
  for (const auto& window : windows_) {
    if (!window->shows_local_page()) continue;
    // The script "0" does nothing itself; its callback only signals that the page has run
    // everything queued before it.
    window->run_script("0", [flush] {
      if (flush->waiting > 0 && --flush->waiting == 0) flush->end();
    });
  }
  (void)backend_.after(restart_flush, [flush] { flush->end(); });
}

// Before the loop runs there is nobody to ask, so the store is flushed and the process exits at
// once with the code. The restart code ends the process too, without a restart.
void Engine::exit(int code) {
  if (!running_) {
    if (store_) store_->flush();
    std::fflush(stdout);
    std::exit(code);
  }
  request_exit(code);
}

void Engine::restart() { exit(restart_exit_code); }

void Engine::window_destroyed(PageWindow& window) {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
  if (found == windows_.end()) return;
  // keep holds the window alive until this call returns, since erasing it may drop the last shared
  // reference while the caller still uses the window.
  auto keep = *found;
  windows_.erase(found);
  // The last window gone is an exit request, which the run-event handler may hold back.
  if (windows_.empty()) request_exit(std::nullopt);
}

std::shared_ptr<Window> Engine::get_webview_window(std::string_view label) {
  // The window list belongs to the event loop; other threads ask it there.
  if (!backend_.on_main_thread()) {
    auto answer = std::make_shared<std::promise<std::shared_ptr<Window>>>();
    auto future = answer->get_future();
    backend_.post([self = shared_from_this(), label = std::string(label), answer] {
      answer->set_value(self->get_webview_window(label));
    });
    // On timeout the caller gets null, but the posted job still runs later. Its promise stays
    // valid because the job shares ownership of it.
    if (future.wait_for(main_thread_wait) != std::future_status::ready) return nullptr;
    return future.get();
  }
  return window(label);
}

Status Engine::emit(std::string_view event, const Json& payload) {
  // The name is checked on the calling thread, so a bad name fails right away. A delivery posted
  // from another thread reports success, and its later outcome is ignored.
  if (auto valid = check_event_name(event); !valid) return valid;
  if (!backend_.on_main_thread()) {
    backend_.post(
        [self = shared_from_this(), event = std::string(event), payload] { (void)self->emit(event, payload); });
    return {};
  }
  for (const auto& window : windows_) window->deliver(event, payload);
  return {};
}

// Ids come from one engine-wide counter, so they are distinct across windows.
std::uint64_t Engine::listen(PageWindow& window, std::string event, std::uint64_t handler) {
  const auto id = next_listener_++;
  window.listen(id, std::move(event), handler);
  return id;
}

void Engine::menu_event(std::string_view id) {
  if (!backend_.on_main_thread()) {
    backend_.post([self = shared_from_this(), id = std::string(id)] { self->menu_event(id); });
    return;
  }
  if (parts_.menu_listener) parts_.menu_listener(*this, id);
}

Status Engine::open_url(std::string_view url) {
  // A URL outside the opener's scope, or one for which mail_link_attaches holds, is refused before
  // the desktop sees it. A launch failure is wrapped with its text.
  if (!authority_.url_in_scope(url) || mail_link_attaches(url)) {
    return fail(fmt::format("Not allowed to open url {}", url));
  }
  if (auto launched = backend_.launch_uri(url); !launched) {
    return fail(fmt::format("Failed to open url: {}", launched.error()));
  }
  return {};
}

bool Engine::allow_navigation(PageWindow& window, std::string_view target, bool new_window, bool user_gesture) {
  switch (window.navigation(target, new_window, user_gesture)) {
    case NavigationVerdict::allow: return true;
    // The target goes to open_url and the web view's own navigation is still refused; any open_url
    // failure is dropped.
    case NavigationVerdict::open_outside: (void)open_url(target); break;
    case NavigationVerdict::refuse: break;
  }
  return false;
}

void Engine::handle_asset(std::string_view uri, std::string_view path, SchemeRequest& answer) const {
  auto response = asset_response(context_.assets, context_.config.csp, uri, path);
  // In successful CSS responses, font families the backend lacks are removed from their stacks.
  // Asset answers are never wiped.
  if (response.status == 200 && response.content_type.starts_with("text/css")) {
    response.body = without_lacking_families(
        response.body, [this](std::string_view family) { return backend_.lacks_font_family(family); });
  }
  answer.finish(std::move(response), false);
}

IpcRequest Engine::read_request(const IpcRequestHead& head, const IpcBodyReader& read_body) const {
  return read_ipc_request(head, setup_.invoke_key, read_body);
}

void Engine::answer(const std::shared_ptr<SchemeRequest>& request, const std::weak_ptr<PageWindow>& weak_window,
                    unsigned status, std::string body, const std::string& command) {
  auto window = weak_window.lock();
  // Large successful answers to a live window go through the page's bridge, and the response is a
  // 202 that carries only the delivery id. Smaller answers, failed answers and answers without a
  // window are sent as the response body and wiped afterwards.
  if (window && status == 200 && body.size() >= delivered_answer_bytes) {
    // Hands the text to the page's bridge first and answers the request once the page has it; the text is
    // zeroed once both the page's message and a fallback answer are done with it.
    const std::shared_ptr<std::string> text(new std::string(std::move(body)), [](std::string* held) {
      base::wipe_text(*held);
      delete held;
    });
    // Numbers the large answers, so the page can match a 202's id with the text it received.
    const auto id = ++deliveries_;
    window->deliver_answer(setup_.invoke_key, id, text, [request, text, id](const Status& taken) {
      if (taken) {
        // The page holds the text now; the response only names it.
        request->finish(SchemeResponse{202, "application/json", std::to_string(id), ipc_response_headers()}, false);
        return;
      }
      // The page could not take the text, so the same text is sent as the response body, with
      // wiping on.
      std::fprintf(stderr, "a large answer went the usual way: %s\n", taken.error().c_str());
      request->finish(SchemeResponse{200, "application/json", std::string(*text), ipc_response_headers()}, true);
    });
  } else {
    request->finish(SchemeResponse{status, "application/json", std::move(body), ipc_response_headers()}, true);
  }
  if (setup_.observer) setup_.observer->answered(command, window.get());
}

void Engine::framework_command(const std::string& command, const InvokePayload& payload,
                               const std::shared_ptr<PageWindow>& window, std::unique_ptr<Responder> responder) {
  // Permission depends on the window's label and on whether it shows a local page. A refusal
  // becomes the rejection text, and no facility runs.
  auto allowed = authority_.check(command, CallOrigin{window->label(), window->shows_local_page()});
  if (!allowed) {
    responder->reject(json_string(allowed.error()));
    return;
  }
  WindowFacilities host(*this, window);
  run_facility(command, payload, host, std::move(responder));
}

void Engine::handle_request(IpcRequest request, std::shared_ptr<SchemeRequest> answer,
                            const std::shared_ptr<PageWindow>& window) {
  // A preflight gets a bare 204 and no responder; every other request gets an IpcResponder.
  if (std::holds_alternative<IpcPreflight>(request)) {
    answer->finish(SchemeResponse{204, "text/plain", "", ipc_response_headers()}, false);
    return;
  }
  auto responder = std::make_unique<IpcResponder>(weak_from_this(), std::move(answer), window);
  if (auto* refused = std::get_if<IpcRefusal>(&request)) {
    responder->reject(json_string(refused->text));
    return;
  }
  auto& call = std::get<IpcCall>(request);
  // The command and payload are moved out of the request so that WipeAtEnd wipes this payload
  // whichever path returns.
  const std::string command = std::move(call.command);
  InvokePayload payload = std::move(call.payload);
  // Whatever the command did with it, the payload's texts are zeroed before they are released.
  struct WipeAtEnd {
    InvokePayload& payload;
    ~WipeAtEnd() {
      try {
        base::wipe_payload(payload);
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
        // Only running out of memory for the walk gets here; the payload is freed all the same.
      }
    }
  } wipe_at_end{payload};

  if (setup_.observer) setup_.observer->asked(command);
  // The command is named before dispatch so that the observer's answered report carries it.
  responder->name(command);

  // Commands starting with "plugin:" go to the framework facilities behind the authority check;
  // all others go to the app's invoke handler.
  if (command.starts_with("plugin:")) {
    framework_command(command, payload, window, std::move(responder));
    return;
  }
  Invoke invoke{command, std::move(payload), window->label(), std::move(responder)};
  const bool known = parts_.invoke_handler && parts_.invoke_handler(shared_from_this(), invoke);
  // If no handler is installed or it returns false, the call is rejected as not found, unless the
  // handler kept the responder. If it returns true but leaves the responder in place, the
  // responder's destructor answers 500 when invoke goes out of scope.
  if (!known && invoke.responder) invoke.responder->reject(json_string(fmt::format("Command {} not found", command)));
  // The payload moved into invoke is wiped here; WipeAtEnd then walks the emptied original.
  base::wipe_payload(invoke.payload);
}

}  // namespace quarn::shell::engine
