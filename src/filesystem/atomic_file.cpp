#include "filesystem/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

#include "filesystem/file_handle.h"
#include "filesystem/os_error.h"
#include "platform/random.h"

namespace quarn::filesystem {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view short_write_cause = "failed to write whole buffer";

std::string temporary_name() {
  std::array<std::uint8_t, 8> bytes{};
  platform::random_bytes(bytes);
  std::string name = ".quarn-write-";
  for (auto b : bytes) name += fmt::format("{:02x}", b);
  return name + ".tmp";
}

AtomicWriteFailure failure(AtomicWriteFailure::Step step, int error) { return {step, error, os_error_text(error)}; }

void sync_folder(const fs::path& folder, int& error) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || ::fsync(dir.get()) != 0) error = errno;
}

}  // namespace

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error_text();
    }
    if (written == 0) return std::string(short_write_cause);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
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

std::expected<void, AtomicWriteFailure> replace_file_atomically(const fs::path& target, std::string_view content,
                                                                ExistingTarget existing,
                                                                std::optional<mode_t> permissions) {
  using Step = AtomicWriteFailure::Step;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < 8 && !file; ++attempt) {
    temporary = folder / temporary_name();
    file.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file && errno != EEXIST) break;
  }
  if (!file) return std::unexpected(failure(Step::create, errno));

  auto fail_after_create = [&](AtomicWriteFailure why) -> std::expected<void, AtomicWriteFailure> {
    file.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(why));
  };
  if (permissions && ::fchmod(file.get(), *permissions) != 0) return fail_after_create(failure(Step::create, errno));
  if (auto cause = write_all(file.get(), content)) {
    return fail_after_create({Step::write, errno, std::move(*cause)});
  }
  if (::fsync(file.get()) != 0) return fail_after_create(failure(Step::write, errno));
  if (::close(file.release()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(failure(Step::write, error));
  }

  const int renamed = existing == ExistingTarget::keep
                          ? rename_without_replacing(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str())
                          : (std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno);
  if (renamed != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(failure(Step::rename, renamed));
  }
  int error = 0;
  sync_folder(folder, error);
  if (error != 0) return std::unexpected(failure(Step::write, error));
  return {};
}

}  // namespace quarn::filesystem
