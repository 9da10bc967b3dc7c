#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::filesystem {

enum class ExistingTarget { replace, keep };

struct AtomicWriteFailure {
  enum class Step { create, write, rename } step;
  int error;          // errno of the failed call; 0 for a cause of our own
  std::string cause;  // the text for messages
};

// Replaces `target` as a whole: the content goes to a new hidden file in the same folder (its name neither
// begins with "temp_" nor ends in ".md"), is flushed to disk and renamed over the target, and then the folder
// is flushed. A crash at any point leaves the old file or the new one, never a mix. With
// ExistingTarget::keep an existing target is never replaced: the rename fails with EEXIST. The temporary file
// is removed on every failure. `permissions` are given to the new file (default: 0666 less the umask).
std::expected<void, AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                                std::string_view content, ExistingTarget existing,
                                                                std::optional<mode_t> permissions = std::nullopt);

// Moves an entry to a new name that must be free: 0 on success, else the errno (EEXIST when taken). Falls
// back to link and unlink where the file system cannot rename without replacing.
int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to);

// Writes all bytes, retrying interrupted writes; the cause text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes);

}  // namespace quarn::filesystem
