#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace quarn::lib {

// A fixed set of threads running queued jobs in order of arrival. Joins on destruction after the queue drains.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void post(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The asynchronous run time: task workers, and a separate pool for blocking work that a task awaits.
class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 2, std::size_t blocking = 4) : blocking_(blocking), workers_(workers) {}

  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }

  template <class F>
  auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
    auto future = packaged->get_future();
    blocking_.post([packaged] { (*packaged)(); });
    return future;
  }

 private:
  // Destroyed in reverse: the task workers drain first, while the blocking pool still serves them.
  WorkerPool blocking_;
  WorkerPool workers_;
};

}  // namespace quarn::lib
