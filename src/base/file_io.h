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
#include "base/native_file.h"

namespace quarn::base {

// A path's own characters as the system takes them (char on POSIX, wchar_t on Windows).
using PathChar = std::filesystem::path::value_type;

// The system calls a file writer makes. Tests hand in ones that fail on purpose. Each answers -1 on failure
// with the cause in last_os_error(): on POSIX write(2), fsync(2) and rename(2); on Windows WriteFile,
// FlushFileBuffers and MoveFileExW replacing the target with write-through.
struct FileSteps {
  std::function<ssize_t(NativeFile fd, const void* data, std::size_t size)> write;
  std::function<int(NativeFile fd)> fsync;
  std::function<int(const PathChar* from, const PathChar* to)> rename;
};

const FileSteps& system_file_steps();

// The cause text of a write that took no byte: never progress, always an error.
inline constexpr std::string_view short_write_cause = "failed to write whole buffer";

struct WriteFailure {
  int error;          // the failed call's error (base/os_error.h); 0 for a write that took no byte
  std::string cause;  // the text for messages
};

// Writes all bytes, retrying interrupted writes.
[[nodiscard]] std::expected<void, WriteFailure> write_all(NativeFile fd, std::span<const std::uint8_t> bytes,
                                                          const FileSteps& steps = system_file_steps());
[[nodiscard]] std::expected<void, WriteFailure> write_all(NativeFile fd, std::string_view bytes,
                                                          const FileSteps& steps = system_file_steps());

enum class ExistingTarget { replace, keep };

// Moves an entry to a new name that must be free: 0 on success, else the error (is_already_exists_error()
// when taken). On POSIX it falls back to link and unlink where the file system cannot rename without
// replacing; on Windows it is MoveFileExW with write-through and without replacing.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames, replacing what holds the new name (rename(2); MoveFileExW with MOVEFILE_REPLACE_EXISTING): 0 or
// the error. One rename of the entry as it is: a folder moves whole, and another volume fails.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a new file for writing that must not exist: never through a link or junction, which counts as
// taken (is_already_exists_error()). `mode` on POSIX; on Windows the file takes its folder's access rules.
// An empty Fd with last_os_error() set on failure.
Fd create_new_file(const std::filesystem::path& path, mode_t mode);

// Creates `temporary` afresh for writing: whatever holds its name (a file left by a crash, or a planted link
// or junction) is removed first, which never follows a link, and the create refuses any entry that appears
// in between. An empty Fd with last_os_error() set on failure.
Fd create_fresh_file(const std::filesystem::path& temporary, mode_t mode);

// Gives an entry the letter case of `name`, another name of the same file in the same folder: a rename on
// Windows, where names that differ in letter case only name one file; nothing on POSIX, where such names are
// two entries of their own. 0 or the error.
int take_letter_case(const std::filesystem::path& entry, const std::filesystem::path& name);

// Removes a file, or a link itself (never its target): 0 or the error.
int remove_file(const std::filesystem::path& path);

// A path's text as the system names it, from UTF-8 and back: the bytes as they are on POSIX; converted from
// and to UTF-16 on Windows, where anything that is not valid becomes U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of_path(const std::filesystem::path& path);

// The path made absolute with every link resolved, as the system reports it; or the error.
std::expected<std::filesystem::path, int> canonical_path(const std::filesystem::path& path);

struct ReplaceFailure {
  enum class Step { create, write, sync, close, rename, sync_folder } step;
  int error;          // the failed call's error (base/os_error.h); 0 for a cause of our own
  std::string cause;  // the text for messages
};

// A replacement of `target` in progress: the new content goes to `temporary`, a file of our own in the
// target's folder. commit() flushes and closes it, renames it over the target and flushes the folder (on
// Windows the rename's write-through does that), so a crash at any point leaves the old file or the new one,
// never a mix. Until the rename, every failure and
// the destructor remove the temporary file; the target stays as it was.
class DurableReplace {
 public:
  DurableReplace(Fd file, std::filesystem::path temporary, std::filesystem::path target,
                 const FileSteps& steps = system_file_steps());
  DurableReplace(const DurableReplace&) = delete;
  DurableReplace& operator=(const DurableReplace&) = delete;
  ~DurableReplace();

  [[nodiscard]] NativeFile fd() const { return file_.get(); }
  [[nodiscard]] std::expected<void, ReplaceFailure> write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, ReplaceFailure> write(std::string_view bytes);
  // With ExistingTarget::keep an existing target is never replaced: the rename fails with
  // is_already_exists_error().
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

// Folders of ours are the user's alone: owner bits only. On Windows a folder below the user's profile is the
// user's already (its access rules come from the profile's), so the modes are not used there.
inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Creates a folder with any missing parents, each made private_folder_mode (less the umask). An existing
// folder counts as success; a file of that name is not_a_folder_error.
[[nodiscard]] std::error_code create_private_folders(const std::filesystem::path& folder);

// Takes the group's and others' bits off an existing folder, never through a link: one made by an earlier
// release, or under a looser umask, stops being readable by other users. 0, or the errno. On Windows
// nothing to do (see private_folder_mode): 0.
int make_folder_private(const std::filesystem::path& folder);

// The whole file, or the error number of the failed open or read.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path);

// Replaces `target` by `bytes` through `temporary` (created afresh with `mode`), as DurableReplace does.
[[nodiscard]] std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target,
                                                               const std::filesystem::path& temporary,
                                                               std::span<const std::uint8_t> bytes, mode_t mode,
                                                               const FileSteps& steps = system_file_steps());

}  // namespace quarn::base
