#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace quarn::vault_session {

// The system calls a file replacement makes. Tests hand in ones that fail on purpose.
struct FileSteps {
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
};

const FileSteps& system_file_steps();

// The whole file, or the error number of the failed open or read.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path);

// A failed step of a replacement, with the system's description of its cause.
struct ReplaceError {
  enum class Step { write, sync, rename } step;
  std::string cause;
};

// Writes `bytes` to `temporary` (always created afresh, never opened through a link), flushes it, renames it
// over `target` and flushes the folder. After a failure the temporary file is removed and `target` is as it was.
[[nodiscard]] std::expected<void, ReplaceError> replace_file(const std::filesystem::path& target,
                                                             const std::filesystem::path& temporary,
                                                             std::span<const std::uint8_t> bytes,
                                                             const FileSteps& steps = system_file_steps());

}  // namespace quarn::vault_session
