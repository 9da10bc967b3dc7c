/*
 * Wraps one POSIX file descriptor together with the path it was opened under, so that every
 * failure message names the file. The static factories are the only way to get a PosixFile. The
 * member calls then act on the descriptor and turn each failed system call into an error built
 * from the action, the path and the system's error text.
 */
#include "shell/updater/posix_file.h"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.h"

namespace quarn::shell::updater {

Result<PosixFile> PosixFile::create_new(const std::filesystem::path& path) {
  // O_EXCL with O_NOFOLLOW makes the call fail when anything, even a symbolic link, already sits
  // at `path`; the umask can still narrow the 0600 mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fmt::format("could not create {}: {}", path.string(), os_error_text(errno)));
  return PosixFile(fd, path);
}

Result<PosixFile> PosixFile::create_unique(std::filesystem::path& path) {
  std::string name = path.string();
  // mkostemp rewrites the trailing XXXXXX of `name` in place, so `path` takes the new name only
  // after the call succeeds.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return fail(fmt::format("could not create a file in {}: {}", path.parent_path().string(), os_error_text(errno)));
  path = name;
  return PosixFile(fd, path);
}

Result<PosixFile> PosixFile::open_read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("could not open {}: {}", path.string(), os_error_text(errno)));
  return PosixFile(fd, path);
}

std::unexpected<std::string> PosixFile::failed(std::string_view action, int code) const {
  return fail(fmt::format("could not {} {}: {}", action, path_.string(), os_error_text(code)));
}

Status PosixFile::write_all(std::span<const std::uint8_t> bytes) {
  if (auto written = base::write_all(fd_.get(), bytes); !written) {
    return fail(fmt::format("could not write {}: {}", path_.string(), written.error().cause));
  }
  return {};
}

Result<std::size_t> PosixFile::read_some(std::span<std::uint8_t> out) {
  while (true) {
    ssize_t n = ::read(fd_.get(), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read interrupted by a signal (EINTR) is retried, not reported.
    if (errno != EINTR) return failed("read", errno);
  }
}

Status PosixFile::set_mode(mode_t mode) {
  if (::fchmod(fd_.get(), mode) != 0) return failed("set the mode of", errno);
  return {};
}

Status PosixFile::sync() {
  if (::fsync(fd_.get()) != 0) return failed("flush", errno);
  return {};
}

Status PosixFile::close() {
  // The error code comes back from fd_.close() itself, not from errno.
  if (const int error = fd_.close(); error != 0) return failed("close", error);
  return {};
}

}  // namespace quarn::shell::updater
