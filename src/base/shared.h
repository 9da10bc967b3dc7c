#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarn {

// A value behind its own mutex, shared by handle. When an exception leaves a holder, the value is marked
// broken for good: every later lock() answers "broken" instead of a guard, so callers fall back to the
// answer their operation gives for a broken mutex.
template <class T>
class Shared {
  struct Cell {
    template <class... Args>
    explicit Cell(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::mutex mutex;
    bool broken = false;
    T value;
  };

 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : cell_(std::exchange(other.cell_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (cell_ != nullptr && std::uncaught_exceptions() > exceptions_) cell_->broken = true;
    }

    T& operator*() const { return cell_->value; }
    T* operator->() const { return &cell_->value; }

   private:
    friend class Shared;
    explicit Guard(Cell* cell) : cell_(cell), lock_(cell->mutex), exceptions_(std::uncaught_exceptions()) {}
    Cell* cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... Args>
  explicit Shared(std::in_place_t, Args&&... args) : cell_(std::make_shared<Cell>(std::forward<Args>(args)...)) {}
  Shared() : cell_(std::make_shared<Cell>()) {}

  // The guard, or nullopt when the mutex is broken. The mutex stays held while the guard lives, broken or not
  // only being decided once it is held.
  [[nodiscard]] std::optional<Guard> lock() const {
    Guard guard(cell_.get());
    if (cell_->broken) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  [[nodiscard]] bool is_broken() const {
    std::lock_guard lock(cell_->mutex);
    return cell_->broken;
  }

  // Two handles are the same value when they share the cell.
  [[nodiscard]] bool same_as(const Shared& other) const { return cell_ == other.cell_; }

 private:
  std::shared_ptr<Cell> cell_;
};

}  // namespace quarn
