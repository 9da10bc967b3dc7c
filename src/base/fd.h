#pragma once

#include "base/native_file.h"

namespace quarn::base {

// Owns one open file (a descriptor on POSIX, a HANDLE on Windows) and closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(NativeFile fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] NativeFile get() const { return fd_; }
  [[nodiscard]] explicit operator bool() const { return is_native_file(fd_); }
  NativeFile release() {
    NativeFile fd = fd_;
    fd_ = no_native_file();
    return fd;
  }
  void reset(NativeFile fd = no_native_file()) {
    if (is_native_file(fd_)) (void)close_native_file(fd_);
    fd_ = fd;
  }
  // Closes now: 0, or the error number of the failed close (the file is gone either way).
  int close() {
    if (!is_native_file(fd_)) return 0;
    return close_native_file(release());
  }

 private:
  NativeFile fd_ = no_native_file();
};

}  // namespace quarn::base
