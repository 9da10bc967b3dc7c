#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarn::app {

// A fixed set of threads running queued jobs in order of arrival. Joins on destruction after the queue drains.
class WorkerPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void post(Job job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The asynchronous run time: task workers, and a separate pool for blocking work, which a task hands off
// instead of waiting for it, so a slow job never keeps a worker from the other tasks.
class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 2, std::size_t blocking = 4) : blocking_(blocking), workers_(workers) {}

  using Clock = std::chrono::steady_clock;

  // Runs the task on a worker; the task can ask for the instant it was handed over here.
  void spawn(std::function<void()> task);

  // The instant the task running on this thread was handed to spawn; none outside a task.
  [[nodiscard]] static std::optional<Clock::time_point> task_spawned_at();

  // Runs the job on the blocking pool; the job reports its own outcome and must not throw.
  void spawn_blocking(WorkerPool::Job job) { blocking_.post(std::move(job)); }

 private:
  // Destroyed in reverse: the task workers drain first, while the blocking pool still takes their jobs.
  WorkerPool blocking_;
  WorkerPool workers_;
};

}  // namespace quarn::app
