#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace quarn::lib {

// A set of places for running queued jobs in order of arrival, one thread in each. A job that has to wait
// hands its place over while it waits, and another thread takes it, so the queue goes on moving. Joins on
// destruction after the queue drains.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t places);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void post(std::function<void()> job);

  // Whether the calling thread is one of this pool's.
  [[nodiscard]] bool runs_here() const;

  // Called by a job of this pool around a wait: its place goes to another thread meanwhile. Once back, the
  // job runs on beyond the pool's places until it ends.
  void hand_over_place();
  void take_back_place();

 private:
  void start_thread();  // with the mutex held
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::ptrdiff_t free_places_;  // below 0 while jobs that took their place back run on
  std::size_t looking_ = 0;     // threads that will look for a job before they run one
  std::vector<std::thread> threads_;
};

// The asynchronous run time: task workers, and a separate pool for blocking work that a task awaits.
class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 2, std::size_t blocking = 4) : blocking_(blocking), workers_(workers) {}

  using Clock = std::chrono::steady_clock;

  // Runs the task on a worker; the task can ask for the instant it was handed over here.
  void spawn(std::function<void()> task);

  // The instant the task running on this thread was handed to spawn; none outside a task.
  [[nodiscard]] static std::optional<Clock::time_point> task_spawned_at();

  template <class F>
  auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
    auto future = packaged->get_future();
    blocking_.post([packaged] { (*packaged)(); });
    return future;
  }

  // The result of a blocking job. A task awaiting it leaves its worker's place to another thread meanwhile,
  // so a slow job never keeps the other tasks waiting. Rethrows what the job threw.
  template <class R>
  R await(std::future<R> future) {
    if (workers_.runs_here()) {
      workers_.hand_over_place();
      future.wait();
      workers_.take_back_place();
    }
    return future.get();
  }

 private:
  // Destroyed in reverse: the task workers drain first, while the blocking pool still serves them.
  WorkerPool blocking_;
  WorkerPool workers_;
};

}  // namespace quarn::lib
