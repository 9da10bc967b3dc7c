#include "lib/task_runtime.h"

namespace quarn::lib {
namespace {

thread_local const WorkerPool* current_pool = nullptr;
thread_local std::optional<TaskRuntime::Clock::time_point> current_task_spawned_at;

}  // namespace

void TaskRuntime::spawn(std::function<void()> task) {
  workers_.post([task = std::move(task), spawned_at = Clock::now()] {
    current_task_spawned_at = spawned_at;
    task();
    current_task_spawned_at.reset();
  });
}

std::optional<TaskRuntime::Clock::time_point> TaskRuntime::task_spawned_at() { return current_task_spawned_at; }

WorkerPool::WorkerPool(std::size_t places) : free_places_(static_cast<std::ptrdiff_t>(places)) {
  std::lock_guard lock(mutex_);
  threads_.reserve(places);
  for (std::size_t i = 0; i < places; ++i) start_thread();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A job still draining may start a thread for the place it hands over; every thread is joined.
  for (std::size_t i = 0;; ++i) {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      if (i >= threads_.size()) break;
      thread = std::move(threads_[i]);
    }
    thread.join();
  }
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool WorkerPool::runs_here() const { return current_pool == this; }

void WorkerPool::hand_over_place() {
  {
    std::lock_guard lock(mutex_);
    ++free_places_;
    // Threads kept from earlier hand-overs take the place first; a new one only when none is looking.
    if (free_places_ > static_cast<std::ptrdiff_t>(looking_)) start_thread();
  }
  wake_.notify_one();
}

void WorkerPool::take_back_place() {
  std::lock_guard lock(mutex_);
  --free_places_;
}

void WorkerPool::start_thread() {
  ++looking_;
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return (free_places_ > 0 && !jobs_.empty()) || (stopping_ && jobs_.empty()); });
    if (jobs_.empty()) {
      --looking_;
      return;
    }
    --looking_;
    --free_places_;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    if (stopping_ && jobs_.empty()) wake_.notify_all();  // the others can leave now
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the next one starts
    lock.lock();
    ++free_places_;
    ++looking_;
  }
}

}  // namespace quarn::lib
