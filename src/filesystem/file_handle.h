/*
 * Wraps one directory stream in an owner object. The destructor closes it once, and because
 * copying is deleted, two owners cannot both close the same stream.
 */
#pragma once

#include <dirent.h>

namespace quarn::filesystem {

// Owns one open folder listing and closes it.
class UniqueDir {
 public:
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }

  [[nodiscard]] DIR* get() const { return dir_; }
  [[nodiscard]] explicit operator bool() const { return dir_ != nullptr; }
  [[nodiscard]] int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

}  // namespace quarn::filesystem
