#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "lib/result.h"

namespace quarn::shell::updater {

// The system's text for an error code: "No such file or directory (os error 2)".
[[nodiscard]] std::string os_error_text(int code);

// A file descriptor that closes itself.
class PosixFile {
 public:
  // Creates a new file (never an existing one), readable and writable by its owner only.
  [[nodiscard]] static Result<PosixFile> create_new(const std::filesystem::path& path);
  // Creates a uniquely named file from a template ending in "XXXXXX"; `path` receives its name.
  [[nodiscard]] static Result<PosixFile> create_unique(std::filesystem::path& path);
  [[nodiscard]] static Result<PosixFile> open_read(const std::filesystem::path& path);

  PosixFile(PosixFile&& other) noexcept;
  PosixFile& operator=(PosixFile&& other) noexcept;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile();

  [[nodiscard]] Status write_all(std::span<const std::uint8_t> bytes);
  // Reads up to `out.size()` bytes; 0 at the end.
  [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> out);
  [[nodiscard]] Status set_mode(mode_t mode);
  [[nodiscard]] Status sync();
  [[nodiscard]] Status close();

 private:
  PosixFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  [[nodiscard]] std::unexpected<std::string> failed(std::string_view action, int code) const;

  int fd_ = -1;
  std::filesystem::path path_;
};

// Flushes a folder's entries (after a rename into it).
[[nodiscard]] Status sync_folder(const std::filesystem::path& folder);

}  // namespace quarn::shell::updater
