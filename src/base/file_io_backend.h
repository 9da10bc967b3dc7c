#pragma once

#include <filesystem>

#include "base/file_io.h"

namespace quarn::base::backend {

// Reads what is there up to `size` bytes: the count, 0 at the end, -1 with last_os_error() set.
ssize_t read_some(NativeFile file, void* buffer, std::size_t size);

// What the durable replace leaves to the platform once the temporary file has its new name: flushing the
// target's folder (POSIX), or nothing, the rename having been written through (Windows). 0 or the error.
int sync_folder_of(const std::filesystem::path& target, const FileSteps& steps);

}  // namespace quarn::base::backend
