#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"

namespace quarn::filesystem {

struct AtomicWriteFailure {
  enum class Step { create, write, rename } step;
  int error;          // the failed call's error (base/os_error.h); 0 for a cause of our own
  std::string cause;  // the text for messages
};

// Replaces `target` as a whole: the content goes to a new hidden file in the same folder (its name neither
// begins with "temp_" nor ends in ".md") and the base's durable replace puts it in place. With
// ExistingTarget::keep an existing target is never replaced: the rename fails with an error
// base::is_already_exists_error() tells. The temporary file is removed on every failure. The file is the
// user's alone (0600 less the umask; on Windows its folder's access rules).
std::expected<void, AtomicWriteFailure> replace_file_atomically(
    const std::filesystem::path& target, std::string_view content, base::ExistingTarget existing,
    const base::FileSteps& steps = base::system_file_steps());

// Whether a file name is one of the hidden files `replace_file_atomically` writes before its rename.
bool is_temporary_name(std::string_view name);

}  // namespace quarn::filesystem
