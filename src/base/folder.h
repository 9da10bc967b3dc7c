#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fd.h"

namespace quarn::base {

// What an entry is, as it stands: a link (a symbolic link, or on Windows any reparse point such as a
// junction) is a link whatever it points at.
enum class EntryKind { regular, folder, link, other };

// Which file an entry is, whatever name it was reached by (device and inode; volume and file index).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // the last write, whole seconds since 1970 (rounded down; negative before)
  FileIdentity identity;
};

// The entry at a path itself, never a link's target; or the error.
std::expected<EntryInfo, int> entry_info(const std::filesystem::path& path);

// One entry of a listing: its name as the system has it, the same as text (the bytes as they are on POSIX;
// UTF-8 on Windows, U+FFFD for what is not valid UTF-16), and what it is.
struct FolderEntry {
  std::filesystem::path name;
  std::string text;
  EntryKind kind = EntryKind::other;
};

struct OpenedFile {
  Fd file;
  EntryInfo info;
};

// An open folder whose entries are named by their names alone. On POSIX it holds the folder's descriptor, so
// a folder moved away or replaced by a link after it was opened is not followed.
class Folder {
 public:
  // The folder at the path; is_not_found_error(), not_a_folder_error or the system's error otherwise.
  static std::expected<Folder, int> open(const std::filesystem::path& path);

  Folder(Folder&&) noexcept;
  Folder& operator=(Folder&&) noexcept;
  ~Folder();

  // Every entry ("." and ".." left out) in the order the system lists them.
  [[nodiscard]] std::vector<FolderEntry> entries() const;

  // An entry itself, never a link's target.
  [[nodiscard]] std::expected<EntryInfo, int> info(const std::filesystem::path& name) const;

  // Opens an entry for reading: never through a link, never waiting for a pipe's writer. A link is refused
  // with an error is_link_refusal() tells, or opened as itself with the kind `link`; the caller checks the
  // kind of what it got.
  [[nodiscard]] std::expected<OpenedFile, int> open_for_reading(const std::filesystem::path& name) const;

  // Removes a file entry, or a link itself: 0 or the error.
  [[nodiscard]] int remove(const std::filesystem::path& name) const;

  // Moves an entry into another folder under a name that must be free, as rename_without_replacing does.
  [[nodiscard]] int move_without_replacing(const std::filesystem::path& name, const Folder& to,
                                           const std::filesystem::path& new_name) const;

 private:
  struct Handle;
  explicit Folder(Handle* handle);
  Handle* handle_;
};

// Whether an open failed because the entry is a link that was not followed.
bool is_link_refusal(int code);

// Reads an open file to its end, retrying interrupted reads. `size_hint` is the size its information gave:
// a read that stops short at exactly that size has met the end, which saves a call. The error on failure.
std::expected<std::string, int> read_to_end(NativeFile file, std::uint64_t size_hint);

}  // namespace quarn::base
