#pragma once

// The shell's application object: windows, web context, command channel, events, facilities, event loop.
// Internal to the shell.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/authority.h"
#include "shell/gobject_ptr.h"
#include "shell/store.h"

namespace quarn::shell {

class WebWindow;
class UpdaterFacility;

// Notes a start-up moment for the benchmark when it asked for that.
void startup_probe(std::string_view marker);
// Whether the start-up benchmark asked for probe lines.
bool startup_probed();

class ShellApp final : public AppHandle, public std::enable_shared_from_this<ShellApp> {
 public:
  ShellApp(GeneratedContext context, AppParts parts, bool automated);
  ~ShellApp() override;

  // AppHandle
  Status emit(std::string_view event, const Json& payload) override;
  std::shared_ptr<Window> get_webview_window(std::string_view label) override;
  void exit(int code) override;
  void restart() override;
  Status open_url(std::string_view url) override;
  void bound_quit(std::string_view event) override;
  Status observe_store_value(std::string_view path, std::string_view key,
                             std::function<void(const Json& value)> observer) override;

  [[noreturn]] void run(RunEventHandler handler);

  // Pieces the other shell files use.
  void post(std::function<void()> job);
  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  const GeneratedContext& context() const { return context_; }
  const Authority& authority() const { return authority_; }
  std::shared_ptr<void> state(std::type_index type) const;
  void menu_event(std::string_view id);
  std::vector<std::shared_ptr<WebWindow>> windows() const;
  std::shared_ptr<WebWindow> window_of(WebKitWebView* view) const;

  // The command channel: one POST to ipc://localhost/<command>.
  void handle_ipc(WebKitURISchemeRequest* request);
  // The page's key, which a large answer delivered as a message of its own carries too.
  const std::string& invoke_key() const { return invoke_key_; }
  std::uint64_t next_delivery_id() { return ++deliveries_; }
  // An `ipc:` request got its answer.
  void answered(WebKitURISchemeRequest* request, std::string_view command);
  // The app's own pages.
  void handle_asset(WebKitURISchemeRequest* request);
  // Framework commands ("plugin:<group>|<command>") from this window, after the permission check.
  Result<Json> framework_command(std::string_view command, const InvokePayload& payload,
                                 const std::shared_ptr<WebWindow>& window);

  // Subscribes a window's page to an event; one id space across the windows.
  std::uint64_t listen(WebWindow& window, std::string event, std::uint64_t handler);
  // One id space for the resources of every facility.
  std::uint64_t next_resource_id() { return next_resource_id_++; }

  // Window lifecycle, from WebWindow.
  void window_destroyed(WebWindow& window);
  void request_exit(std::optional<int> code);
  // A page's web process ended.
  void page_gone();
  // SIGTERM, SIGINT or SIGHUP.
  void exit_signal();
  // The X connection broke: the app confirms its quit as far as it can without a display, and the process ends.
  [[noreturn]] void display_lost();

  WebKitWebView* automation_view() const;

 private:
  void create_windows();
  void finish_exit(int code);
  // Whether some page of ours can still answer the quit request.
  bool quit_answerable() const;
  // Waits at most `ms` more for the pages before insisting.
  void insist_after(guint ms);
  // The exit request that cannot be held back, after which the run loop ends.
  void insist_on_exit();
  [[noreturn]] void end_process(bool display_alive);
  [[nodiscard]] bool has(Facility facility) const;

  // The facilities' view of the shell, for one call.
  friend class WindowFacilities;

  GeneratedContext context_;
  Authority authority_;
  AppParts parts_;
  RunEventHandler run_handler_;
  bool automated_ = false;
  std::thread::id main_thread_;
  std::string invoke_key_;

  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  std::unique_ptr<StoreFacility> store_;
  std::unique_ptr<UpdaterFacility> updater_;
  std::uint64_t next_resource_id_ = 1;
  // Read at start-up: once an update replaced the program, /proc/self/exe names a deleted file.
  std::optional<std::filesystem::path> executable_;
  std::vector<std::string> arguments_;
  std::uint64_t next_listener_ = 1;
  GMainLoop* loop_ = nullptr;
  bool running_ = false;
  bool exiting_ = false;
  bool restart_after_exit_ = false;
  int exit_code_ = 0;
  // The event of the quit request the pages were sent, while the shell waits for them to answer it.
  std::string quit_event_;
  guint quit_deadline_ = 0;
  int exit_signals_ = 0;
  bool first_command_seen_ = false;
  bool first_answer_seen_ = false;
  bool notes_answer_seen_ = false;
  std::uint64_t deliveries_ = 0;
  int requests_probed_ = 0;
  int answers_probed_ = 0;
};

}  // namespace quarn::shell
