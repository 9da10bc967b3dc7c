#pragma once

// Doubles of the shell's interface: they record what the application asked of the shell.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/interface.h"

namespace quarn::testing {

struct Answer {
  bool ok = false;
  std::string json;
};

// Shared record of the answers one responder gave; waits for asynchronous answers.
class AnswerBox {
 public:
  void put(bool ok, std::string json) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back({ok, std::move(json)});
    }
    changed_.notify_all();
  }
  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Answer> answers_;
};

class RecordingResponder final : public shell::Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<AnswerBox> box) : box_(std::move(box)) {}
  void resolve(std::string json_text) override { box_->put(true, std::move(json_text)); }
  void reject(std::string json_text) override { box_->put(false, std::move(json_text)); }

 private:
  std::shared_ptr<AnswerBox> box_;
};

class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  Status show() override {
    record("show");
    visible = true;
    return {};
  }
  Status hide() override {
    record("hide");
    visible = false;
    return {};
  }
  Status set_focus() override {
    record("set_focus");
    return {};
  }
  Status minimize() override {
    record("minimize");
    minimized = true;
    return {};
  }
  Status unminimize() override {
    record("unminimize");
    minimized = false;
    return {};
  }
  Result<bool> is_visible() const override { return visible.load(); }
  Result<bool> is_minimized() const override { return minimized.load(); }
  void on_window_event(shell::WindowEventHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Delivers an event as the shell would; answers whether the handler held a close back.
  bool deliver(shell::WindowEventKind kind) {
    shell::WindowEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    bool prevented = false;
    shell::WindowEvent event{kind, {}};
    if (kind == shell::WindowEventKind::close_requested) event.prevent_close = [&] { prevented = true; };
    if (handler) handler(event);
    return prevented;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::atomic<bool> visible{true};
  std::atomic<bool> minimized{false};

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  shell::WindowEventHandler handler_;
};

class FakeAppHandle final : public shell::AppHandle {
 public:
  Status emit(std::string_view event, const shell::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload.dump());
    if (fail_emits) return fail("emit failed");
    return {};
  }
  std::shared_ptr<shell::Window> get_webview_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second;
  }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back(code);
  }
  void restart() override { exit(shell::restart_exit_code); }
  Status open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return {};
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  void bound_quit(std::string_view event) override {
    std::lock_guard lock(mutex_);
    bounded_quits_.emplace_back(event);
  }
  // The quit requests whose wait the shell was asked to bound, by event.
  std::vector<std::string> bounded_quits() const {
    std::lock_guard lock(mutex_);
    return bounded_quits_;
  }

  // A store that holds what a test puts in it; observers hear each put.
  Status observe_store_value(std::string_view path, std::string_view key,
                             std::function<void(const shell::Json& value)> observer) override {
    const std::string name = std::string(path) + "|" + std::string(key);
    auto found = stored_.find(name);
    observer(found == stored_.end() ? shell::Json(nullptr) : found->second);
    store_observers_[name].push_back(std::move(observer));
    return {};
  }
  void put_store_value(const std::string& path, const std::string& key, const shell::Json& value) {
    const std::string name = path + "|" + key;
    stored_[name] = value;
    for (auto& observer : store_observers_[name]) observer(value);
  }

  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    std::lock_guard lock(mutex_);
    windows_[label] = window;
    return window;
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }

  std::atomic<bool> fail_emits{false};

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<int> exits_;
  std::vector<std::string> opened_;
  std::vector<std::string> bounded_quits_;
  std::map<std::string, shell::Json> stored_;
  std::map<std::string, std::vector<std::function<void(const shell::Json&)>>> store_observers_;
};

// An invoke whose answers land in the returned box.
inline std::pair<shell::Invoke, std::shared_ptr<AnswerBox>> make_invoke(std::string command,
                                                                        shell::InvokePayload payload,
                                                                        std::string window = "main") {
  auto box = std::make_shared<AnswerBox>();
  shell::Invoke invoke{std::move(command), std::move(payload), std::move(window),
                       std::make_unique<RecordingResponder>(box)};
  return {std::move(invoke), box};
}

}  // namespace quarn::testing
