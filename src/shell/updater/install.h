#pragma once

#include <filesystem>

#include "base/file_io.h"
#include "base/result.h"

namespace quarn::shell::updater {

// A private folder (mode 0700) under the system's temporary folder, removed with everything in it.
class StagingFolder {
 public:
  [[nodiscard]] static Result<StagingFolder> create();
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The program file to replace: `executable` resolved through links, which must be a regular file.
[[nodiscard]] Result<std::filesystem::path> resolve_executable(const std::filesystem::path& executable);

// Replaces `target` by a copy of `staged`: written beside it, given the target's mode, flushed, then renamed
// over it and the folder flushed, so a running program keeps its old image and the next start finds the new
// one whole. On failure the copy is removed and the target stays as it was.
[[nodiscard]] Status replace_executable(const std::filesystem::path& target, const std::filesystem::path& staged,
                                        const base::FileSteps& steps = base::system_file_steps());

}  // namespace quarn::shell::updater
