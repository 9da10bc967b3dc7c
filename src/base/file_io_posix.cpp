// The file layer on POSIX: descriptors, errno, and names relative to an open folder.
#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.h"
#include "base/file_io_backend.h"
#include "base/folder.h"
#include "base/os_error.h"

namespace quarn::base {
namespace {

// Moves `from` to `to` only while `to` is free, returning 0 or the errno value. renameat2 with
// RENAME_NOREPLACE does this in one call. EINVAL or ENOSYS means the kernel or file system lacks
// the flag, so the code falls back to a hard link, which fails with EEXIST when the name is taken,
// and then removes the old name. Any other error is returned as it is.
int renamed_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: a hard link never replaces either.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  ::unlinkat(from_dir, from, 0);
  return 0;
}

// Maps the file type bits of st_mode to EntryKind. Sockets, pipes and devices all become `other`.
EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

// A negative st_size is clamped to 0 before the unsigned cast. Device plus inode make the
// identity, so two paths to one file give equal identities.
EntryInfo info_of(const struct stat& entry) {
  return {kind_of(entry.st_mode),
          static_cast<std::uint64_t>(std::max<off_t>(entry.st_size, 0)),
          static_cast<std::int64_t>(entry.st_mtim.tv_sec),
          {static_cast<std::uint64_t>(entry.st_dev), static_cast<std::uint64_t>(entry.st_ino)}};
}

}  // namespace

// -1 is never returned by a successful open, and is_native_file tests for this with `>= 0`.
NativeFile no_native_file() { return -1; }

bool is_native_file(NativeFile file) { return file >= 0; }

int close_native_file(NativeFile file) { return ::close(file) == 0 ? 0 : errno; }

// Built once on first use and shared by every caller. The steps are plain function pointers to the
// system calls, so sync_folder_of and the durable replace work through whichever FileSteps they
// are handed.
const FileSteps& system_file_steps() {
  static const FileSteps steps{::write, ::fsync, ::rename};
  return steps;
}

// AT_FDCWD resolves relative paths against the current folder, as plain rename would.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return renamed_without_replacing(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Fd create_new_file(const std::filesystem::path& path, mode_t mode) {
  // O_CREAT with O_EXCL fails with EEXIST on any entry of that name, including a dangling link,
  // and never follows one. On failure the Fd holds -1 and errno holds the cause.
  return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

Fd create_fresh_file(const std::filesystem::path& temporary, mode_t mode) {
  ::unlink(temporary.c_str());  // an entry it cannot remove makes the exclusive create fail
  return create_new_file(temporary, mode);
}

// Nothing to do on this side: it returns 0 whatever it is given.
int take_letter_case(const std::filesystem::path&, const std::filesystem::path&) { return 0; }

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

// The native bytes are returned unchanged, so a name that is not valid UTF-8 stays invalid.
std::string utf8_of_path(const std::filesystem::path& path) { return path.native(); }

// std::filesystem::canonical needs the path to exist. It resolves links and `.`/`..`, and hands
// any failure back as the error_code's value.
std::expected<std::filesystem::path, int> canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::unexpected(error.value());
  return canonical;
}

// Works like `mkdir -p`, from the root down. For "/a/b/c" it tries "/", "/a", "/a/b", then
// "/a/b/c", and skips those that already exist. Folders that existed before keep their own mode;
// only new ones get private_folder_mode.
std::error_code create_private_folders(const std::filesystem::path& folder) {
  struct stat entry{};
  if (::stat(folder.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) return {};
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), private_folder_mode) != 0 && errno != EEXIST) return {errno, std::system_category()};
  }
  // EEXIST above may have been a file of that name.
  if (::stat(folder.c_str(), &entry) != 0) return {errno, std::system_category()};
  if (!S_ISDIR(entry.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

int make_folder_private(const std::filesystem::path& folder) {
  // O_NOFOLLOW with O_DIRECTORY makes a link at the path fail, so the mode of a link's target is
  // never changed. fstat and fchmod then act on this one descriptor.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return errno;
  struct stat entry{};
  if (::fstat(dir.get(), &entry) != 0) return errno;
  // No group or other bits are set, so there is nothing to change.
  if ((entry.st_mode & 077) == 0) return 0;
  // Keeps the owner bits and the special bits and clears group and other. For example, 0755
  // becomes 0700 and 02775 becomes 02700.
  return ::fchmod(dir.get(), entry.st_mode & 07700) == 0 ? 0 : errno;
}

// Reads in 64 KiB chunks until read returns 0. EINTR is retried; any other error returns errno and
// drops what was already read.
std::expected<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

namespace backend {

ssize_t read_some(NativeFile file, void* buffer, std::size_t size) { return ::read(file, buffer, size); }

// A rename changes the folder's entries, so the folder itself is fsynced for the new name to last.
// A bare file name has no parent, so "." stands in for the current folder.
int sync_folder_of(const std::filesystem::path& target, const FileSteps& steps) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || steps.fsync(dir.get()) != 0) return errno;
  return 0;
}

}  // namespace backend

std::expected<EntryInfo, int> entry_info(const std::filesystem::path& path) {
  struct stat entry{};
  // lstat describes a link itself, not its target.
  if (::lstat(path.c_str(), &entry) != 0) return std::unexpected(errno);
  return info_of(entry);
}

// The DIR stream is owned here. Its descriptor (dirfd) anchors every *at call the Folder makes.
struct Folder::Handle {
  DIR* dir;
};

Folder::Folder(Handle* handle) : handle_(handle) {}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  // The swap hands this object's old stream to `other`, whose destructor then closes it.
  std::swap(handle_, other.handle_);
  return *this;
}

Folder::~Folder() {
  // A moved-from Folder has a null handle and closes nothing.
  if (handle_ == nullptr) return;
  ::closedir(handle_->dir);
  delete handle_;
}

std::expected<Folder, int> Folder::open(const std::filesystem::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::unexpected(errno);
  return Folder(new Handle{dir});
}

std::vector<FolderEntry> Folder::entries() const {
  std::vector<FolderEntry> found;
  ::rewinddir(handle_->dir);
  const int dir_fd = ::dirfd(handle_->dir);
  while (const dirent* entry = ::readdir(handle_->dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    switch (entry->d_type) {
      case DT_REG: kind = EntryKind::regular; break;
      case DT_DIR: kind = EntryKind::folder; break;
      case DT_LNK: kind = EntryKind::link; break;
      // The file system did not fill d_type, so the entry is looked up without following links. If
      // that lookup fails, the kind stays `other`.
      case DT_UNKNOWN: {
        struct stat info{};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) kind = kind_of(info.st_mode);
        break;
      }
      default: break;
    }
    found.push_back({std::filesystem::path(std::string(name)), std::string(name), kind});
  }
  return found;
}

std::expected<EntryInfo, int> Folder::info(const std::filesystem::path& name) const {
  struct stat entry{};
  if (::fstatat(::dirfd(handle_->dir), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return info_of(entry);
}

std::expected<OpenedFile, int> Folder::open_for_reading(const std::filesystem::path& name) const {
  // O_NOFOLLOW makes a final link fail with ELOOP, which is_link_refusal recognises. O_NONBLOCK
  // keeps the open of a FIFO from waiting for a writer.
  Fd file(::openat(::dirfd(handle_->dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::unexpected(errno);
  struct stat entry{};
  // fstat on the opened descriptor describes the very file that was opened, even if the name has
  // changed since.
  if (::fstat(file.get(), &entry) != 0) return std::unexpected(errno);
  return OpenedFile{std::move(file), info_of(entry)};
}

int Folder::remove(const std::filesystem::path& name) const {
  return ::unlinkat(::dirfd(handle_->dir), name.c_str(), 0) == 0 ? 0 : errno;
}

int Folder::move_without_replacing(const std::filesystem::path& name, const Folder& to,
                                   const std::filesystem::path& new_name) const {
  // Each name resolves against its own folder's descriptor, not against a path.
  return renamed_without_replacing(::dirfd(handle_->dir), name.c_str(), ::dirfd(to.handle_->dir), new_name.c_str());
}

// ELOOP: the entry is a link.
bool is_link_refusal(int code) { return code == ELOOP; }

}  // namespace quarn::base
