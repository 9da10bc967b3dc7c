/*
 * Writes whole buffers and files so that a crash leaves the old content or the new. replace_file
 * creates the temporary and hands it to DurableReplace, which writes it and, in commit, syncs,
 * closes and renames it before syncing the folder; pending_ says whether the temporary still needs
 * removing. read_to_end reads an open file to its end.
 */
#include "base/file_io.h"

#include <utility>

#include "base/file_io_backend.h"
#include "base/folder.h"
#include "base/os_error.h"

namespace quarn::base {

std::expected<void, WriteFailure> write_all(NativeFile fd, std::span<const std::uint8_t> bytes,
                                            const FileSteps& steps) {
  // Loops because a write may take only part of the bytes; the span moves past what was taken each
  // time.
  while (!bytes.empty()) {
    const ssize_t written = steps.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      const int error = last_os_error();
      if (is_interrupted_error(error)) continue;
      return std::unexpected(WriteFailure{error, os_error_text(error)});
    }
    // A write that takes nothing would loop forever, so it fails with error 0.
    if (written == 0) return std::unexpected(WriteFailure{0, std::string(short_write_cause)});
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, WriteFailure> write_all(NativeFile fd, std::string_view bytes, const FileSteps& steps) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), steps);
}

std::expected<std::string, int> read_to_end(NativeFile file, std::uint64_t size_hint) {
  std::string bytes;
  // One byte beyond the hint lets a file of exactly that size finish in one read: hint 10, buffer
  // 11, a read of 10 is short of the 11 asked and the loop stops.
  bytes.resize(static_cast<std::size_t>(size_hint) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A full buffer doubles before the next read, so a file larger than the hint keeps being read.
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const std::size_t asked = bytes.size() - filled;
    const ssize_t got = backend::read_some(file, bytes.data() + filled, asked);
    if (got < 0) {
      const int error = last_os_error();
      if (is_interrupted_error(error)) continue;
      return std::unexpected(error);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // Stops early only when a short read reaches the hinted size; otherwise it reads on until a
    // read returns 0.
    if (filled == size_hint && static_cast<std::size_t>(got) < asked) break;
  }
  bytes.resize(filled);
  return bytes;
}

DurableReplace::DurableReplace(Fd file, std::filesystem::path temporary, std::filesystem::path target,
                               const FileSteps& steps)
    : file_(std::move(file)), temporary_(std::move(temporary)), target_(std::move(target)), steps_(steps) {}

DurableReplace::~DurableReplace() {
  file_.reset();
  if (pending_) (void)remove_file(temporary_);
}

std::unexpected<ReplaceFailure> DurableReplace::failed(ReplaceFailure::Step step, int error, std::string cause) {
  file_.reset();
  // Clearing pending_ keeps the destructor from removing the temporary a second time.
  if (std::exchange(pending_, false)) (void)remove_file(temporary_);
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
  // Syncing before the rename makes the content durable before it takes the target's name; a
  // failure here still leaves the target untouched.
  if (steps_.fsync(file_.get()) != 0) return failed(Step::sync, last_os_error());
  if (const int error = file_.close(); error != 0) return failed(Step::close, error);
  const int renamed = existing == ExistingTarget::keep
                          ? rename_without_replacing(temporary_, target_)
                          : (steps_.rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : last_os_error());
  if (renamed != 0) return failed(Step::rename, renamed);
  // From here the temporary is the target, so neither a later failure nor the destructor removes
  // it.
  pending_ = false;
  // The rename reaches the disk with the folder: until it does, a crash may bring the old file back.
  if (const int error = backend::sync_folder_of(target_, steps_); error != 0) {
    // Not routed through failed(): the rename has happened, so there is no temporary to remove,
    // and the new content is in place although this reports failure.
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
    const int error = last_os_error();
    return std::unexpected(ReplaceFailure{ReplaceFailure::Step::create, error, os_error_text(error)});
  }
  DurableReplace replace(std::move(file), temporary, target, steps);
  if (auto written = replace.write(bytes); !written) return written;
  return replace.commit();
}

}  // namespace quarn::base
