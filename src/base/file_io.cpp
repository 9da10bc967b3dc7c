#include "base/file_io.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.h"

namespace quarn::base {

const FileSteps& system_file_steps() {
  static const FileSteps steps{::write, ::fsync, ::rename};
  return steps;
}

std::expected<void, WriteFailure> write_all(int fd, std::span<const std::uint8_t> bytes, const FileSteps& steps) {
  while (!bytes.empty()) {
    const ssize_t written = steps.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      return std::unexpected(WriteFailure{error, os_error_text(error)});
    }
    if (written == 0) return std::unexpected(WriteFailure{0, std::string(short_write_cause)});
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, WriteFailure> write_all(int fd, std::string_view bytes, const FileSteps& steps) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), steps);
}

int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: a hard link never replaces either.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  ::unlinkat(from_dir, from, 0);
  return 0;
}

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
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return errno;
  struct stat entry{};
  if (::fstat(dir.get(), &entry) != 0) return errno;
  if ((entry.st_mode & 077) == 0) return 0;
  return ::fchmod(dir.get(), entry.st_mode & 07700) == 0 ? 0 : errno;
}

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

Fd create_fresh_file(const std::filesystem::path& temporary, mode_t mode) {
  ::unlink(temporary.c_str());  // an entry it cannot remove makes the exclusive create fail
  return Fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

DurableReplace::DurableReplace(Fd file, std::filesystem::path temporary, std::filesystem::path target,
                               const FileSteps& steps)
    : file_(std::move(file)), temporary_(std::move(temporary)), target_(std::move(target)), steps_(steps) {}

DurableReplace::~DurableReplace() {
  file_.reset();
  if (pending_) ::unlink(temporary_.c_str());
}

std::unexpected<ReplaceFailure> DurableReplace::failed(ReplaceFailure::Step step, int error, std::string cause) {
  file_.reset();
  if (std::exchange(pending_, false)) ::unlink(temporary_.c_str());
  return std::unexpected(ReplaceFailure{step, error, std::move(cause)});
}

std::unexpected<ReplaceFailure> DurableReplace::failed(ReplaceFailure::Step step, int error) {
  return failed(step, error, os_error_text(error));
}

std::expected<void, ReplaceFailure> DurableReplace::write(std::span<const std::uint8_t> bytes) {
  if (auto written = write_all(file_.get(), bytes, steps_); !written) {
    return failed(ReplaceFailure::Step::write, written.error().error, std::move(written.error().cause));
  }
  return {};
}

std::expected<void, ReplaceFailure> DurableReplace::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<void, ReplaceFailure> DurableReplace::commit(ExistingTarget existing) {
  using Step = ReplaceFailure::Step;
  if (steps_.fsync(file_.get()) != 0) return failed(Step::sync, errno);
  if (const int error = file_.close(); error != 0) return failed(Step::close, error);
  const int renamed = existing == ExistingTarget::keep
                          ? rename_without_replacing(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str())
                          : (steps_.rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno);
  if (renamed != 0) return failed(Step::rename, renamed);
  pending_ = false;
  // The rename reaches the disk with the folder: until it does, a crash may bring the old file back.
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || steps_.fsync(dir.get()) != 0) {
    const int error = errno;
    return std::unexpected(ReplaceFailure{Step::sync_folder, error, os_error_text(error)});
  }
  return {};
}

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary,
                                                 std::span<const std::uint8_t> bytes, mode_t mode,
                                                 const FileSteps& steps) {
  Fd file = create_fresh_file(temporary, mode);
  // Nothing of ours to remove: the entry that blocked the create is left alone.
  if (!file) {
    const int error = errno;
    return std::unexpected(ReplaceFailure{ReplaceFailure::Step::create, error, os_error_text(error)});
  }
  DurableReplace replace(std::move(file), temporary, target, steps);
  if (auto written = replace.write(bytes); !written) return written;
  return replace.commit();
}

}  // namespace quarn::base
