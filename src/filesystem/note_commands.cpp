#include "filesystem/note_commands.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/logging.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "filesystem/atomic_file.h"
#include "filesystem/file_handle.h"

namespace quarn::filesystem {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view invalid_utf8_cause = "stream did not contain valid UTF-8";

// Reads an open file whole; the errno on failure. `size_hint` is the size fstat saw: a read that stops
// short at exactly that size has met the end, which saves a call per note in the listing.
std::expected<std::string, int> read_all(int fd, std::size_t size_hint) {
  std::string bytes;
  bytes.resize(size_hint + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const std::size_t asked = bytes.size() - filled;
    const ssize_t got = ::read(fd, bytes.data() + filled, asked);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled == size_hint && static_cast<std::size_t>(got) < asked) break;
  }
  bytes.resize(filled);
  return bytes;
}

// The whole text of a note file as UTF-8, or the cause.
Result<std::string> read_text_file(const fs::path& path) {
  auto note = open_note_file(AT_FDCWD, path.c_str());
  if (!note) return fail(std::move(note.error()));
  auto bytes = read_all(note->file.get(), static_cast<std::size_t>(std::max<off_t>(note->info.st_size, 0)));
  if (!bytes) return fail(base::os_error_text(bytes.error()));
  if (!base::is_valid_utf8(*bytes)) return fail(std::string(invalid_utf8_cause));
  return std::move(*bytes);
}

// A folder entry that is a regular file itself (a link to one is not).
bool is_regular_entry(int dir_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
  struct stat info{};
  return ::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Calls `visit(entry)` for each entry the listing yields, skipping "." and "..".
template <class Visit>
void for_each_entry(const UniqueDir& dir, Visit visit) {
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(*entry);
  }
}

NoteInfo listed_note(int dir_fd, std::string_view name) {
  NoteInfo note;
  note.filename = base::lossy_utf8(name);
  note.title = base::lossy_utf8(listed_title(name));
  const std::string raw_name(name);
  struct stat info{};
  bool have_info = false;
  // The entry was a regular file when listed and must still be one.
  if (auto file = open_note_file(dir_fd, raw_name.c_str())) {
    have_info = true;
    info = file->info;
    auto bytes = read_all(file->file.get(), static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    if (bytes && base::is_valid_utf8(*bytes)) note.content = std::move(*bytes);
  } else {
    have_info = ::fstatat(dir_fd, raw_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  note.is_ephemeral = name.starts_with(draft_prefix) || note.content.find(draft_marker) != std::string::npos;
  note.last_modified = have_info ? seconds_since_epoch(info.st_mtim) : now_seconds();
  return note;
}

// The entry itself, never a link's target.
std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// A previous name resolved as read and delete resolve it, and whether it is the file at the target.
struct ResolvedPrevious {
  fs::path path;
  bool is_target;
};

std::optional<ResolvedPrevious> resolve_previous(const DataFolder& data, const std::optional<std::string>& previous,
                                                 const fs::path& target) {
  if (!previous) return std::nullopt;
  auto resolved = resolve_note_path(data, *previous);
  if (!resolved) return std::nullopt;
  auto a = stat_of(*resolved);
  // Only a note file is ever removed: a link, a pipe or a folder of that name stays.
  if (!a || !S_ISREG(a->st_mode)) return std::nullopt;
  auto b = stat_of(target);
  return ResolvedPrevious{std::move(*resolved), b && same_file(*a, *b)};
}

std::string already_exists_text(std::string_view filename) { return fmt::format("Note already exists: {}", filename); }

std::string write_failure_text(const AtomicWriteFailure& failure, std::string_view filename) {
  using Step = AtomicWriteFailure::Step;
  if (failure.step == Step::rename && failure.error == EEXIST) return already_exists_text(filename);
  if (failure.step == Step::write) return fmt::format("Failed to write note content: {}", failure.cause);
  return fmt::format("Failed to create note: {}", failure.cause);
}

// The archive name for the n-th try: the name itself, then stem-1.ext, stem-2.ext and so on.
std::string archive_name(std::string_view name, unsigned attempt) {
  if (attempt == 0) return std::string(name);
  const NameParts parts = split_file_name(name);
  if (!parts.has_extension) return fmt::format("{}-{}", name, attempt);
  return fmt::format("{}-{}.{}", parts.stem, attempt, parts.extension);
}

}  // namespace

Result<std::vector<NoteInfo>> list_notes(const DataFolder& data) {
  const fs::path folder = *data.notes();
  UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return fail(fmt::format("Failed to read notes directory: {}", base::last_os_error_text()));
  std::vector<NoteInfo> notes;
  for_each_entry(dir, [&](const dirent& entry) {
    const std::string_view name = entry.d_name;
    const NameParts parts = split_file_name(name);
    if (!parts.has_extension || parts.extension != "md" || !is_regular_entry(dir.fd(), entry)) return;
    notes.push_back(listed_note(dir.fd(), name));
  });
  std::ranges::stable_sort(notes, std::greater<>{}, &NoteInfo::last_modified);
  return notes;
}

Result<NoteInfo> write_note(const DataFolder& data, std::string_view title, std::string_view content, bool is_ephemeral,
                            const std::optional<std::string>& previous_filename) {
  const fs::path folder = *data.notes();
  const std::string stem = sanitize_title(title);
  if (stem.empty()) return fail("Note title cannot be empty");
  const std::string filename = fmt::format("{}{}.md", is_ephemeral ? draft_prefix : saved_prefix, stem);
  if (auto valid = validate_note_filename(filename); !valid) return fail(std::move(valid.error()));
  const fs::path target = folder / filename;

  std::string text;
  if (is_ephemeral && content.find(draft_marker) == std::string_view::npos) {
    text = fmt::format("{}\n{}", draft_marker, content);
  } else {
    text = std::string(content);
  }

  // The name may be taken: by the note being saved (overwrite it), or by another note or anything that is no
  // note file, a link included (keep it, and never follow it).
  auto existing = base::ExistingTarget::keep;
  struct stat present{};
  if (::lstat(target.c_str(), &present) == 0) {
    const auto previous = resolve_previous(data, previous_filename, target);
    if (!S_ISREG(present.st_mode) || !previous || !previous->is_target) return fail(already_exists_text(filename));
    existing = base::ExistingTarget::replace;
  } else if (errno != ENOENT) {
    return fail(fmt::format("Failed to create note: {}", base::last_os_error_text()));
  }

  if (auto written = replace_file_atomically(target, text, existing); !written) {
    return fail(write_failure_text(written.error(), filename));
  }

  // A new name or kind: the old file goes, unless it is the one just written. A failure to remove is ignored.
  if (previous_filename && *previous_filename != filename) {
    if (auto previous = resolve_previous(data, previous_filename, target); previous && !previous->is_target) {
      ::unlink(previous->path.c_str());
    }
  }

  return NoteInfo{filename, std::string(title), std::move(text), is_ephemeral, now_seconds()};
}

Result<std::string> read_note(const DataFolder& data, std::string_view filename) {
  auto path = resolve_note_path(data, filename);
  if (!path) return fail(std::move(path.error()));
  auto text = read_text_file(*path);
  if (!text) return fail(fmt::format("Failed to read note: {}", text.error()));
  return text;
}

Status delete_note(const DataFolder& data, std::string_view filename) {
  auto path = resolve_note_path(data, filename);
  if (!path) return fail(std::move(path.error()));
  // A link goes neither with its target nor alone: only a note file is deleted.
  if (auto why = not_a_note_file(*path)) return fail(fmt::format("Failed to delete note: {}", *why));
  if (::unlink(path->c_str()) != 0) return fail(fmt::format("Failed to delete note: {}", base::last_os_error_text()));
  return {};
}

Result<std::uint64_t> archive_stale_notes(const DataFolder& data, std::uint64_t now) {
  const fs::path folder = *data.notes();
  const fs::path archive = *data.archive();
  UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return fail(fmt::format("Failed to read notes directory for archive: {}", base::last_os_error_text()));

  std::vector<std::string> drafts;
  for_each_entry(dir, [&](const dirent& entry) {
    if (std::string_view(entry.d_name).starts_with(draft_prefix) && is_regular_entry(dir.fd(), entry)) {
      drafts.emplace_back(entry.d_name);
    }
  });

  base::Fd archive_fd;
  std::uint64_t moved = 0;
  for (const auto& name : drafts) {
    struct stat info{};
    if (::fstatat(dir.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(base::last_os_error_text());
    if (!S_ISREG(info.st_mode)) continue;  // no longer a draft file: the rename would move whatever stands there
    const std::uint64_t written = seconds_since_epoch(info.st_mtim);
    if (now <= written || now - written <= stale_after_seconds) continue;

    if (!archive_fd) {
      archive_fd.reset(::open(archive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!archive_fd) return fail(fmt::format("Failed to archive file: {}", base::last_os_error_text()));
    }
    // Nothing in the archive is ever replaced: a taken name moves on to the next free one.
    int error = EEXIST;
    for (unsigned attempt = 0; error == EEXIST; ++attempt) {
      error =
          base::rename_without_replacing(dir.fd(), name.c_str(), archive_fd.get(), archive_name(name, attempt).c_str());
    }
    if (error != 0) return fail(fmt::format("Failed to archive file: {}", base::os_error_text(error)));
    ++moved;
  }
  return moved;
}

std::uint64_t remove_abandoned_writes(const DataFolder& data) {
  std::uint64_t removed = 0;
  for (const auto& folder : {data.notes(), data.archive()}) {
    if (!folder) continue;
    UniqueDir dir(::opendir(folder->c_str()));
    if (!dir) continue;
    std::vector<std::string> abandoned;
    for_each_entry(dir, [&](const dirent& entry) {
      if (is_temporary_name(entry.d_name) && is_regular_entry(dir.fd(), entry)) abandoned.emplace_back(entry.d_name);
    });
    for (const auto& name : abandoned) {
      if (::unlinkat(dir.fd(), name.c_str(), 0) == 0) {
        ++removed;
      } else {
        log::warn(log::filesystem, fmt::format("cannot remove {}: {}", name, base::last_os_error_text()));
      }
    }
  }
  return removed;
}

}  // namespace quarn::filesystem
