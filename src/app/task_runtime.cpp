/*
 * Runs queued jobs on a fixed set of threads that share one mutex-guarded queue, and stamps each
 * spawned task with its hand-over time. The stamp sits in a thread-local only while the task runs,
 * so task_spawned_at() is empty outside a task.
 */
#include "app/task_runtime.h"

namespace quarn::app {
namespace {

thread_local std::optional<TaskRuntime::Clock::time_point> current_task_spawned_at;

}  // namespace

void TaskRuntime::spawn(std::function<void()> task) {
  // The time is taken at spawn, not when a worker picks the job up, so the stamp includes the
  // job's wait in the queue.
  workers_.post([task = std::move(task), spawned_at = Clock::now()] {
    current_task_spawned_at = spawned_at;
    task();
    current_task_spawned_at.reset();
  });
}

std::optional<TaskRuntime::Clock::time_point> TaskRuntime::task_spawned_at() { return current_task_spawned_at; }

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) return;  // stopping, and drained
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the next one starts
    lock.lock();
  }
}

}  // namespace quarn::app
