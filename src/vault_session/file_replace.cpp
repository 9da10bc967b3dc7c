#include "vault_session/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "filesystem/os_error.h"

namespace quarn::vault_session {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, answering the error number of a failed close, or 0.
  int close() {
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

std::unexpected<ReplaceError> step_failed(ReplaceError::Step step, int error) {
  return std::unexpected(ReplaceError{step, filesystem::os_error_text(error)});
}

// The temporary file is always a new one of our own: whatever holds its name (a file left by a crash, or a link
// planted there) is unlinked first, which never follows a link, and the create refuses any entry that appears
// in between. So the bytes can never go through a link, and the target never becomes one.
Descriptor create_temporary(const std::filesystem::path& temporary) {
  ::unlink(temporary.c_str());  // an entry it cannot remove makes the exclusive create fail
  return Descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

std::expected<void, ReplaceError> write_and_rename(const std::filesystem::path& target,
                                                   const std::filesystem::path& temporary, Descriptor& file,
                                                   std::span<const std::uint8_t> bytes, const FileSteps& steps) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = steps.write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return step_failed(ReplaceError::Step::write, errno);
    }
    if (written == 0) return std::unexpected(ReplaceError{ReplaceError::Step::write, "failed to write whole buffer"});
    done += static_cast<std::size_t>(written);
  }
  if (steps.fsync(file.get()) != 0) return step_failed(ReplaceError::Step::sync, errno);
  if (int error = file.close(); error != 0) return step_failed(ReplaceError::Step::sync, error);
  if (steps.rename(temporary.c_str(), target.c_str()) != 0) return step_failed(ReplaceError::Step::rename, errno);
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

const FileSteps& system_file_steps() {
  static const FileSteps steps{::write, ::fsync, ::rename};
  return steps;
}

std::expected<void, ReplaceError> replace_file(const std::filesystem::path& target,
                                               const std::filesystem::path& temporary,
                                               std::span<const std::uint8_t> bytes, const FileSteps& steps) {
  Descriptor file = create_temporary(temporary);
  // Nothing of ours to remove: the entry that blocked the create is left alone.
  if (file.get() < 0) return step_failed(ReplaceError::Step::write, errno);
  auto replaced = write_and_rename(target, temporary, file, bytes, steps);
  if (!replaced) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return replaced;
  }
  // The rename itself reaches the disk with the folder; a failure here no longer endangers either file.
  Descriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace quarn::vault_session
