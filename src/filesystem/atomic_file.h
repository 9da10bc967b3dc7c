#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/file_io.h"

namespace quarn::filesystem {

struct AtomicWriteFailure {
  enum class Step { create, write, rename } step;
  int error;          // errno of the failed call; 0 for a cause of our own
  std::string cause;  // the text for messages
};

// Replaces `target` as a whole: the content goes to a new hidden file in the same folder (its name neither
// begins with "temp_" nor ends in ".md") and the base's durable replace puts it in place. With
// ExistingTarget::keep an existing target is never replaced: the rename fails with EEXIST. The temporary file
// is removed on every failure. The file is the user's alone (0600 less the umask).
std::expected<void, AtomicWriteFailure> replace_file_atomically(
    const std::filesystem::path& target, std::string_view content, base::ExistingTarget existing,
    const base::FileSteps& steps = base::system_file_steps());

// Whether a file name is one of the hidden files `replace_file_atomically` writes before its rename.
bool is_temporary_name(std::string_view name);

}  // namespace quarn::filesystem
