#pragma once

// What the engine needs of a platform: its event loop, its timers, its windows and web views, the
// desktop's default handler of addresses. The engine owns the protocol and the policies; a backend only
// carries them out. No GTK here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/context.h"
#include "shell/engine/scheme_response.h"

namespace quarn::shell::engine {

class PageWindow;

// One request on one of the app's schemes, answered once, on the event loop.
class SchemeRequest {
 public:
  SchemeRequest() = default;
  SchemeRequest(const SchemeRequest&) = delete;
  SchemeRequest& operator=(const SchemeRequest&) = delete;
  virtual ~SchemeRequest() = default;

  // `wipe`: the body is zeroed once the platform lets go of it (a command's answer).
  virtual void finish(SchemeResponse response, bool wipe) = 0;
};

using TimerId = std::uint64_t;

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Queues a job on the event loop, from any thread; jobs run in the order posted.
  virtual void post(std::function<void()> job) = 0;
  [[nodiscard]] virtual bool on_main_thread() const = 0;
  // Runs a job on the event loop after a delay; a zero delay still waits for the loop.
  virtual TimerId after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
  virtual void cancel(TimerId timer) = 0;
  // Runs the event loop on this thread until quit_loop.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;

  // A window showing a web view with these scripts injected at document start, not loaded yet.
  virtual std::shared_ptr<PageWindow> create_window(const WindowConfig& config,
                                                    const std::vector<std::string>& scripts) = 0;
  // Dark windows ask the desktop theme for its dark variant.
  virtual void prefer_dark_theme() = 0;
  // Opens an address with the desktop's default handler; the failure's text otherwise.
  virtual Status launch_uri(std::string_view uri) = 0;
  // The system has no font its web engine would find for this family name, so a stack may leave it out. Where
  // looking a family up costs the engine little, no family is worth leaving out.
  [[nodiscard]] virtual bool lacks_font_family(std::string_view /*family*/) { return false; }
};

}  // namespace quarn::shell::engine
