#include "shell/updater/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quarn::shell::updater {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

Result<PosixFile> PosixFile::create_new(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fmt::format("could not create {}: {}", path.string(), os_error_text(errno)));
  return PosixFile(fd, path);
}

Result<PosixFile> PosixFile::create_unique(std::filesystem::path& path) {
  std::string name = path.string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("could not create a file in {}: {}", path.parent_path().string(), os_error_text(errno)));
  path = name;
  return PosixFile(fd, path);
}

Result<PosixFile> PosixFile::open_read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("could not open {}: {}", path.string(), os_error_text(errno)));
  return PosixFile(fd, path);
}

PosixFile::PosixFile(PosixFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unexpected<std::string> PosixFile::failed(std::string_view action, int code) const {
  return fail(fmt::format("could not {} {}: {}", action, path_.string(), os_error_text(code)));
}

Status PosixFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("write", errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> PosixFile::read_some(std::span<std::uint8_t> out) {
  while (true) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return failed("read", errno);
  }
}

Status PosixFile::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return failed("set the mode of", errno);
  return {};
}

Status PosixFile::sync() {
  if (::fsync(fd_) != 0) return failed("flush", errno);
  return {};
}

Status PosixFile::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return failed("close", errno);
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("could not open {}: {}", folder.string(), os_error_text(errno)));
  int result = ::fsync(fd);
  int code = errno;
  ::close(fd);
  if (result != 0) return fail(fmt::format("could not flush {}: {}", folder.string(), os_error_text(code)));
  return {};
}

}  // namespace quarn::shell::updater
