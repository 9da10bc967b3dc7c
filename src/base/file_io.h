#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "base/fd.h"

namespace quarn::base {

// The system calls a file writer makes. Tests hand in ones that fail on purpose.
struct FileSteps {
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
};

const FileSteps& system_file_steps();

// The cause text of a write that took no byte: never progress, always an error.
inline constexpr std::string_view short_write_cause = "failed to write whole buffer";

struct WriteFailure {
  int error;          // errno of the failed call; 0 for a write that took no byte
  std::string cause;  // the text for messages
};

// Writes all bytes, retrying interrupted writes.
[[nodiscard]] std::expected<void, WriteFailure> write_all(int fd, std::span<const std::uint8_t> bytes,
                                                          const FileSteps& steps = system_file_steps());
[[nodiscard]] std::expected<void, WriteFailure> write_all(int fd, std::string_view bytes,
                                                          const FileSteps& steps = system_file_steps());

enum class ExistingTarget { replace, keep };

// Moves an entry to a new name that must be free: 0 on success, else the errno (EEXIST when taken). Falls
// back to link and unlink where the file system cannot rename without replacing.
int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to);

// Creates `temporary` afresh for writing: whatever holds its name (a file left by a crash, or a planted link)
// is unlinked first, which never follows a link, and the create refuses any entry that appears in between.
// An empty Fd with errno set on failure.
Fd create_fresh_file(const std::filesystem::path& temporary, mode_t mode);

struct ReplaceFailure {
  enum class Step { create, write, sync, close, rename, sync_folder } step;
  int error;          // errno of the failed call; 0 for a cause of our own
  std::string cause;  // the text for messages
};

// A replacement of `target` in progress: the new content goes to `temporary`, a file of our own in the
// target's folder. commit() flushes and closes it, renames it over the target and flushes the folder, so a
// crash at any point leaves the old file or the new one, never a mix. Until the rename, every failure and
// the destructor remove the temporary file; the target stays as it was.
class DurableReplace {
 public:
  DurableReplace(Fd file, std::filesystem::path temporary, std::filesystem::path target,
                 const FileSteps& steps = system_file_steps());
  DurableReplace(const DurableReplace&) = delete;
  DurableReplace& operator=(const DurableReplace&) = delete;
  ~DurableReplace();

  [[nodiscard]] int fd() const { return file_.get(); }
  [[nodiscard]] std::expected<void, ReplaceFailure> write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, ReplaceFailure> write(std::string_view bytes);
  // With ExistingTarget::keep an existing target is never replaced: the rename fails with EEXIST.
  [[nodiscard]] std::expected<void, ReplaceFailure> commit(ExistingTarget existing = ExistingTarget::replace);

 private:
  std::unexpected<ReplaceFailure> failed(ReplaceFailure::Step step, int error, std::string cause);
  std::unexpected<ReplaceFailure> failed(ReplaceFailure::Step step, int error);

  Fd file_;
  std::filesystem::path temporary_;
  std::filesystem::path target_;
  const FileSteps& steps_;
  bool pending_ = true;  // the temporary file is still ours to remove
};

// Folders of ours are the user's alone: owner bits only.
inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Creates a folder with any missing parents, each made private_folder_mode (less the umask). An existing
// folder counts as success.
[[nodiscard]] std::error_code create_private_folders(const std::filesystem::path& folder);

// Takes the group's and others' bits off an existing folder, never through a link: one made by an earlier
// release, or under a looser umask, stops being readable by other users. 0, or the errno.
int make_folder_private(const std::filesystem::path& folder);

// The whole file, or the error number of the failed open or read.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path);

// Replaces `target` by `bytes` through `temporary` (created afresh with `mode`), as DurableReplace does.
[[nodiscard]] std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target,
                                                               const std::filesystem::path& temporary,
                                                               std::span<const std::uint8_t> bytes, mode_t mode,
                                                               const FileSteps& steps = system_file_steps());

}  // namespace quarn::base
