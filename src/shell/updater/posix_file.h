#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <sys/types.h>

#include "base/fd.h"
#include "base/os_error.h"
#include "base/result.h"

namespace quarn::shell::updater {

using base::os_error_text;

// An open file and its path, for messages that name it.
class PosixFile {
 public:
  // Creates a new file (never an existing one), readable and writable by its owner only.
  [[nodiscard]] static Result<PosixFile> create_new(const std::filesystem::path& path);
  // Creates a uniquely named file from a template ending in "XXXXXX"; `path` receives its name.
  [[nodiscard]] static Result<PosixFile> create_unique(std::filesystem::path& path);
  [[nodiscard]] static Result<PosixFile> open_read(const std::filesystem::path& path);

  [[nodiscard]] Status write_all(std::span<const std::uint8_t> bytes);
  // Reads up to `out.size()` bytes; 0 at the end.
  [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> out);
  [[nodiscard]] Status set_mode(mode_t mode);
  [[nodiscard]] Status sync();
  [[nodiscard]] Status close();
  // Hands the descriptor over; the file is closed here afterwards.
  [[nodiscard]] base::Fd release() { return std::move(fd_); }

 private:
  PosixFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  [[nodiscard]] std::unexpected<std::string> failed(std::string_view action, int code) const;

  base::Fd fd_;
  std::filesystem::path path_;
};

}  // namespace quarn::shell::updater
