/*
 * FakeBackend runs a loop on one thread with a virtual clock. post queues jobs under a mutex,
 * after files timers by rising id with a due time of now plus the delay, and run_loop drains every
 * queued job before jumping now to the earliest timer. FakeWindow returns script completions and
 * answer deliveries through post, so they run only inside run_loop, in queue order. Tests read the
 * public fields afterwards: what ran or was delivered and launched, when the loop quit, or that it
 * stalled with nothing left. RecordedRequest counts the finish calls it receives and keeps the
 * last response.
 */
#pragma once

// A backend of the engine's own for its tests: a loop of queued jobs with a clock that jumps to the next
// timer, windows whose pages answer scripts (or not), requests that record their one answer.

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/engine/backend.h"
#include "shell/engine/page_window.h"

namespace quarn::shell::engine {

// FakeWindow stores a reference to the backend, and its posting methods are defined after
// FakeBackend is complete.
class FakeBackend;

class FakeWindow final : public PageWindow {
 public:
  FakeWindow(FakeBackend& backend, WindowConfig config, std::vector<std::string> injected)
      : PageWindow(std::move(config)), scripts(std::move(injected)), backend_(backend) {}

  Status show() override { return {}; }
  Status hide() override { return {}; }
  Status set_focus() override { return {}; }
  Status minimize() override { return {}; }
  Status unminimize() override { return {}; }
  Result<bool> is_visible() const override { return true; }
  Result<bool> is_minimized() const override { return false; }
  void on_window_event(WindowEventHandler) override {}

  // The uri is app_origin plus "/" and the configured url, and committed() is called before load
  // returns, without running the loop.
  void load() override {
    uri = std::string(app_origin) + "/" + config().url;
    committed();
  }
  std::string page_uri() const override { return uri; }
  void run_script(const std::string& script, std::function<void()> done) override;
  void await_script(const std::string&, std::function<void(bool, double)> done) override;
  void deliver_answer(std::string_view key, std::uint64_t id, std::shared_ptr<const std::string> text,
                      std::function<void(Status)> done) override;

  // The title comes from the config; every other state answer below is a fixed value.
  Json title() const override { return config().title; }
  Json visible() const override { return true; }
  Json focused() const override { return false; }
  Json minimized() const override { return false; }
  Json maximized() const override { return false; }
  Json fullscreen() const override { return false; }
  Json decorated() const override { return true; }
  Json resizable() const override { return true; }
  Json closable() const override { return true; }
  Json enabled() const override { return true; }
  Json scale_factor() const override { return 1.0; }
  Json inner_size() const override { return {{"width", 800}, {"height", 600}}; }
  // The outer size, outer position and cursor position mirror the inner values.
  Json outer_size() const override { return inner_size(); }
  Json inner_position() const override { return {{"x", 0}, {"y", 0}}; }
  Json outer_position() const override { return inner_position(); }
  Json current_monitor() const override { return nullptr; }
  Json primary_monitor() const override { return nullptr; }
  Json available_monitors() const override { return Json::array(); }
  Json monitor_from_point(double, double) const override { return nullptr; }
  Json cursor_position() const override { return inner_position(); }
  bool prefers_dark() const override { return false; }
  void toggle_maximize() override {}
  Json webview_size() const override { return inner_size(); }
  Json webview_position() const override { return inner_position(); }

  std::string uri;
  std::vector<std::string> scripts;  // injected at document start
  std::vector<std::string> ran;      // run in the page
  // A page that has stopped answering: scripts queue up and never finish.
  bool answers = true;
  // The bridge takes large answers.
  bool takes_answers = true;
  // Ids are recorded in call order whether or not the bridge takes them.
  std::vector<std::uint64_t> delivered;

 private:
  FakeBackend& backend_;
};

class FakeBackend final : public Backend {
 public:
  // May be called from any thread; only the job queue is guarded by the mutex.
  void post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // main_ is taken when the backend is constructed, so the constructing thread counts as the main
  // thread.
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  // Ids start at 1, since they are pre-incremented from 0. The due time is virtual, e.g. at now
  // 100ms a 50ms delay is due at 150ms.
  TimerId after(std::chrono::milliseconds delay, std::function<void()> job) override {
    const auto id = ++next_timer_;
    timers_[id] = Timer{now + delay, std::move(job)};
    return id;
  }
  // Erasing by key makes cancelling an unknown or already fired timer do nothing.
  void cancel(TimerId timer) override { timers_.erase(timer); }
  // Runs jobs, then the earliest timer, until the loop is quit or nothing is left to run.
  void run_loop() override {
    // The loop can be run again after quit_loop, because the flag is cleared on entry.
    quit_ = false;
    while (!quit_) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        // The job is taken out under the lock and run outside it, so a job can post further jobs.
        if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
      }
      if (job) {
        job();
        // Every queued job runs before any timer, even one already overdue.
        continue;
      }
      // With no jobs and no timers the loop returns without quitting. stalled records this, and
      // quit_at stays unset unless quit_loop was called.
      if (timers_.empty()) {
        stalled = true;
        return;
      }
      // When due times tie, min_element keeps the first in map order, the lowest id, so the
      // earlier-filed timer fires first.
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      // The clock never moves back, even for a timer due before now.
      now = std::max(now, next->second.due);
      // The job is moved out and its entry erased before it runs, so it can file or cancel timers
      // itself.
      auto due = std::move(next->second.job);
      timers_.erase(next);
      due();
    }
  }
  // quit_at records the virtual time of the quit; the loop ends once the current job returns.
  void quit_loop() override {
    quit_ = true;
    quit_at = now;
  }
  std::shared_ptr<PageWindow> create_window(const WindowConfig& config,
                                            const std::vector<std::string>& scripts) override {
    // Every created window is kept, so tests can reach windows made inside the engine.
    auto window = std::make_shared<FakeWindow>(*this, config, scripts);
    windows.push_back(window);
    return window;
  }
  void prefer_dark_theme() override { dark = true; }
  Status launch_uri(std::string_view uri) override {
    launched.emplace_back(uri);
    return {};
  }

  std::chrono::milliseconds now{0};
  std::optional<std::chrono::milliseconds> quit_at;
  bool stalled = false;
  bool dark = false;
  std::vector<std::string> launched;
  std::vector<std::shared_ptr<FakeWindow>> windows;

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void()> job;
  };
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 0;
  bool quit_ = false;
};

// Every script is recorded. done is posted only while the page answers, so with answers false it
// is never called.
inline void FakeWindow::run_script(const std::string& script, std::function<void()> done) {
  ran.push_back(script);
  if (done && answers) backend_.post(std::move(done));
}

inline void FakeWindow::await_script(const std::string&, std::function<void(bool, double)> done) {
  // A page that answers reports success with 0.0 through the queue. A page that does not answer
  // never calls done.
  if (answers) backend_.post([done = std::move(done)] { done(true, 0.0); });
}

// takes_answers is read now, not when the job runs, so changing it afterwards does not alter an
// answer already posted.
inline void FakeWindow::deliver_answer(std::string_view, std::uint64_t id, std::shared_ptr<const std::string>,
                                       std::function<void(Status)> done) {
  delivered.push_back(id);
  const bool taken = takes_answers;
  backend_.post([done = std::move(done), taken] { done(taken ? Status{} : fail("no page")); });
}

// answers counts finish calls, so tests can check that a request was answered exactly once.
class RecordedRequest final : public SchemeRequest {
 public:
  void finish(SchemeResponse response, bool wipe) override {
    ++answers;
    status = response.status;
    body = std::move(response.body);
    wiped = wipe;
  }
  int answers = 0;
  unsigned status = 0;
  std::string body;
  bool wiped = false;
};

}  // namespace quarn::shell::engine
