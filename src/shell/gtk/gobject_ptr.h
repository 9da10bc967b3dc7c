/*
 * Owns one GObject reference, which is released on destruction. Copies add a reference, moves
 * steal it, and assignment copies or moves into its by-value parameter and swaps.
 */
#pragma once

// Owns one GObject reference.

#include <utility>

#include <glib-object.h>

namespace quarn::shell::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns.
  explicit GObjectPtr(T* owned) : object_(owned) {}
  // Adds a reference of its own to a borrowed pointer; null stays null.
  static GObjectPtr ref(T* borrowed) {
    return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }
  GObjectPtr(const GObjectPtr& other)
      : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // The old object is released when the parameter dies, so self-assignment is harmless.
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace quarn::shell::gtk
