#pragma once

// The engine: the page's command channel and the app's policies, on any backend. It routes each request
// (framework commands after their permission check, the app's commands to its handler), answers once, hands a
// large answer to the page on its own, keeps the windows and their event subscriptions, and decides when the
// app exits or restarts. No GTK here: the platform's part is a Backend.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/engine/authority.h"
#include "shell/engine/backend.h"
#include "shell/engine/ipc_request.h"
#include "shell/engine/page_window.h"
#include "shell/engine_observer.h"
#include "shell/store.h"

namespace quarn::shell::engine {

// The updater's network and disk work, which runs on the backend's worker pool.
class UpdaterPort {
 public:
  UpdaterPort() = default;
  UpdaterPort(const UpdaterPort&) = delete;
  UpdaterPort& operator=(const UpdaterPort&) = delete;
  virtual ~UpdaterPort() = default;

  virtual void check(std::unique_ptr<Responder> responder) = 0;
  // Progress goes to the callback the page names in the arguments, in the window that asked.
  virtual void download_and_install(const Json& args, const std::shared_ptr<PageWindow>& window,
                                    std::unique_ptr<Responder> responder) = 0;
  // Drops an update handed out by check; false when the id is not one of them.
  virtual bool close_resource(std::uint64_t rid) = 0;
};

// An answer this large reaches the page as one message of its own. The web engine reads a scheme response in
// pieces of 8 KiB, each a message to the web process: a listing of every note's text took seconds that way.
inline constexpr std::size_t delivered_answer_bytes = 256 * 1024;

// How long the pages have to confirm a quit request, and how long more once the session insists with a
// second signal.
inline constexpr std::chrono::milliseconds quit_bound{4000};
inline constexpr std::chrono::milliseconds insisted_quit{1000};
// How long a restart waits for the pages to run what was sent to them.
inline constexpr std::chrono::milliseconds restart_flush{2000};

struct EngineSetup {
  // The page's key; every request of ours carries it.
  std::string invoke_key;
  // The store's folder, when the app has the store facility.
  std::filesystem::path store_folder;
  // The program file found at start-up and its arguments, for a restart.
  std::optional<std::filesystem::path> executable;
  std::vector<std::string> arguments;
  std::shared_ptr<EngineObserver> observer;
};

class Engine final : public AppHandle, public std::enable_shared_from_this<Engine> {
 public:
  Engine(GeneratedContext context, AppParts parts, Backend& backend, EngineSetup setup);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // AppHandle
  Status emit(std::string_view event, const Json& payload) override;
  std::shared_ptr<Window> get_webview_window(std::string_view label) override;
  void exit(int code) override;
  void restart() override;
  Status open_url(std::string_view url) override;
  void bound_quit(std::string_view event) override;
  Status observe_store_value(std::string_view path, std::string_view key,
                             std::function<void(const Json& value)> observer) override;

  void install_updater(std::unique_ptr<UpdaterPort> updater) { updater_ = std::move(updater); }
  [[nodiscard]] bool has(Facility facility) const;
  [[nodiscard]] const GeneratedContext& context() const { return context_; }
  [[nodiscard]] Backend& backend() const { return backend_; }
  // One id space for the resources of every facility.
  std::uint64_t next_resource_id() { return next_resource_id_++; }
  // Tells the observer of a step, when there is one.
  void reached(std::string_view step) const;

  // Runs the event loop until the app exits, then ends the process (or replaces it with the updated program).
  [[noreturn]] void run(RunEventHandler handler);
  // Runs the loop until the app exits and answers the exit code without ending the process.
  int run_until_exit(RunEventHandler handler);

  // What the backend reports.
  // A request on the ipc: scheme, read with the page's key.
  [[nodiscard]] IpcRequest read_request(const IpcRequestHead& head, const IpcBodyReader& read_body) const;
  // Carries out a request read with read_request, from the window that sent it (null when none).
  void handle_request(IpcRequest request, std::shared_ptr<SchemeRequest> answer,
                      const std::shared_ptr<PageWindow>& window);
  // A request for one of the app's own files.
  void handle_asset(std::string_view uri, std::string_view path, SchemeRequest& answer) const;
  // A navigation in a window: allowed, or refused (what the user clicked that leads outside is opened).
  [[nodiscard]] bool allow_navigation(PageWindow& window, std::string_view target, bool new_window, bool user_gesture);
  void window_destroyed(PageWindow& window);
  // A page's web process ended.
  void page_gone(PageWindow& window);
  // SIGTERM, SIGINT or SIGHUP.
  void exit_signal();
  // The display is gone: the app confirms its quit as far as it can without one, and the process ends.
  [[noreturn]] void display_lost();
  // A menu choice, for the application's menu-event listener (on the event loop).
  void menu_event(std::string_view id);

  [[nodiscard]] std::vector<std::shared_ptr<PageWindow>> windows() const { return windows_; }
  [[nodiscard]] std::shared_ptr<PageWindow> window(std::string_view label) const;
  // Subscribes a window's page to an event; one id space across the windows.
  std::uint64_t listen(PageWindow& window, std::string event, std::uint64_t handler);
  // Answers a call's responder with its command's answer, on the event loop.
  void answer(const std::shared_ptr<SchemeRequest>& request, const std::weak_ptr<PageWindow>& window, unsigned status,
              std::string body, const std::string& command);
  StoreFacility* store() const { return store_.get(); }
  UpdaterPort* updater() const { return updater_.get(); }

 private:
  void start();
  void create_windows();
  void request_exit(std::optional<int> code);
  void finish_exit(int code);
  // Whether some page of ours can still answer the quit request.
  [[nodiscard]] bool quit_answerable() const;
  // Waits at most `wait` more for the pages before insisting.
  void insist_after(std::chrono::milliseconds wait);
  // The exit request that cannot be held back, after which the run loop ends.
  void insist_on_exit();
  void ended();
  [[noreturn]] void end_process(bool display_alive);
  void framework_command(const std::string& command, const InvokePayload& payload,
                         const std::shared_ptr<PageWindow>& window, std::unique_ptr<Responder> responder);

  GeneratedContext context_;
  Authority authority_;
  AppParts parts_;
  Backend& backend_;
  EngineSetup setup_;
  RunEventHandler run_handler_;
  std::vector<std::shared_ptr<PageWindow>> windows_;
  std::unique_ptr<StoreFacility> store_;
  std::unique_ptr<UpdaterPort> updater_;
  std::uint64_t next_resource_id_ = 1;
  std::uint64_t next_listener_ = 1;
  std::uint64_t deliveries_ = 0;
  bool running_ = false;
  bool exiting_ = false;
  bool restart_after_exit_ = false;
  int exit_code_ = 0;
  // The event of the quit request the pages were sent, while the engine waits for them to answer it.
  std::string quit_event_;
  std::optional<TimerId> quit_deadline_;
  int exit_signals_ = 0;
};

}  // namespace quarn::shell::engine
