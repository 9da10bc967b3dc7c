#include "filesystem/note_commands.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/folder.h"
#include "base/logging.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "filesystem/atomic_file.h"

namespace quarn::filesystem {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view invalid_utf8_cause = "stream did not contain valid UTF-8";

// The whole text of a note file as UTF-8, or the cause.
Result<std::string> read_text_file(const fs::path& path) {
  auto folder = base::Folder::open(path.parent_path());
  if (!folder) return fail(base::os_error_text(folder.error()));
  auto note = open_note_file(*folder, path.filename());
  if (!note) return fail(std::move(note.error()));
  auto bytes = base::read_to_end(note->file.get(), note->info.size);
  if (!bytes) return fail(base::os_error_text(bytes.error()));
  if (!base::is_valid_utf8(*bytes)) return fail(std::string(invalid_utf8_cause));
  return std::move(*bytes);
}

NoteInfo listed_note(const base::Folder& dir, const base::FolderEntry& entry) {
  NoteInfo note;
  note.filename = base::lossy_utf8(entry.text);
  note.title = base::lossy_utf8(listed_title(entry.text));
  std::optional<base::EntryInfo> info;
  // The entry was a regular file when listed and must still be one.
  if (auto file = open_note_file(dir, entry.name)) {
    info = file->info;
    auto bytes = base::read_to_end(file->file.get(), file->info.size);
    if (bytes && base::is_valid_utf8(*bytes)) note.content = std::move(*bytes);
  } else if (auto found = dir.info(entry.name)) {
    info = *found;
  }
  note.is_ephemeral = entry.text.starts_with(draft_prefix) || note.content.find(draft_marker) != std::string::npos;
  note.last_modified = info ? seconds_since_epoch(info->modified) : now_seconds();
  return note;
}

// The entry itself, never a link's target.
std::optional<base::EntryInfo> info_of(const fs::path& path) {
  auto info = base::entry_info(path);
  if (!info) return std::nullopt;
  return *info;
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
  auto a = info_of(*resolved);
  // Only a note file is ever removed: a link, a pipe or a folder of that name stays.
  if (!a || a->kind != base::EntryKind::regular) return std::nullopt;
  auto b = info_of(target);
  return ResolvedPrevious{std::move(*resolved), b && a->identity == b->identity};
}

std::string already_exists_text(std::string_view filename) { return fmt::format("Note already exists: {}", filename); }

std::string write_failure_text(const AtomicWriteFailure& failure, std::string_view filename) {
  using Step = AtomicWriteFailure::Step;
  if (failure.step == Step::rename && base::is_already_exists_error(failure.error)) {
    return already_exists_text(filename);
  }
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
  auto dir = base::Folder::open(folder);
  if (!dir) return fail(fmt::format("Failed to read notes directory: {}", base::os_error_text(dir.error())));
  std::vector<NoteInfo> notes;
  for (const auto& entry : dir->entries()) {
    const NameParts parts = split_file_name(entry.text);
    if (!parts.has_extension || parts.extension != "md" || entry.kind != base::EntryKind::regular) continue;
    notes.push_back(listed_note(*dir, entry));
  }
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
  const fs::path target = folder / base::path_from_utf8(filename);

  std::string text;
  if (is_ephemeral && content.find(draft_marker) == std::string_view::npos) {
    text = fmt::format("{}\n{}", draft_marker, content);
  } else {
    text = std::string(content);
  }

  // The name may be taken: by the note being saved (overwrite it), or by another note or anything that is no
  // note file, a link included (keep it, and never follow it).
  auto existing = base::ExistingTarget::keep;
  if (auto present = base::entry_info(target)) {
    const auto previous = resolve_previous(data, previous_filename, target);
    if (present->kind != base::EntryKind::regular || !previous || !previous->is_target) {
      return fail(already_exists_text(filename));
    }
    existing = base::ExistingTarget::replace;
  } else if (!base::is_not_found_error(present.error())) {
    return fail(fmt::format("Failed to create note: {}", base::os_error_text(present.error())));
  }

  if (auto written = replace_file_atomically(target, text, existing); !written) {
    return fail(write_failure_text(written.error(), filename));
  }

  // A new name or kind: the old file goes, unless it is the one just written, which then takes the new
  // name's letter case where names differ in case only. A failure to remove or rename is ignored.
  if (previous_filename && *previous_filename != filename) {
    if (auto previous = resolve_previous(data, previous_filename, target); previous && !previous->is_target) {
      (void)base::remove_file(previous->path);
    } else if (previous) {
      (void)base::take_letter_case(previous->path, target);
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
  if (const int error = base::remove_file(*path); error != 0) {
    return fail(fmt::format("Failed to delete note: {}", base::os_error_text(error)));
  }
  return {};
}

Result<std::uint64_t> archive_stale_notes(const DataFolder& data, std::uint64_t now) {
  const fs::path folder = *data.notes();
  const fs::path archive = *data.archive();
  auto dir = base::Folder::open(folder);
  if (!dir)
    return fail(fmt::format("Failed to read notes directory for archive: {}", base::os_error_text(dir.error())));

  std::vector<base::FolderEntry> drafts;
  for (auto& entry : dir->entries()) {
    if (entry.text.starts_with(draft_prefix) && entry.kind == base::EntryKind::regular)
      drafts.push_back(std::move(entry));
  }

  std::optional<base::Folder> archive_dir;
  std::uint64_t moved = 0;
  for (const auto& draft : drafts) {
    auto info = dir->info(draft.name);
    if (!info) return fail(base::os_error_text(info.error()));
    // No longer a draft file: the rename would move whatever stands there.
    if (info->kind != base::EntryKind::regular) continue;
    const std::uint64_t written = seconds_since_epoch(info->modified);
    if (now <= written || now - written <= stale_after_seconds) continue;

    if (!archive_dir) {
      auto opened = base::Folder::open(archive);
      if (!opened) return fail(fmt::format("Failed to archive file: {}", base::os_error_text(opened.error())));
      archive_dir = std::move(*opened);
    }
    // Nothing in the archive is ever replaced: a taken name moves on to the next free one.
    int error = 0;
    for (unsigned attempt = 0;; ++attempt) {
      error = dir->move_without_replacing(draft.name, *archive_dir,
                                          base::path_from_utf8(archive_name(draft.text, attempt)));
      if (!base::is_already_exists_error(error)) break;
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
    auto dir = base::Folder::open(*folder);
    if (!dir) continue;
    for (const auto& entry : dir->entries()) {
      if (!is_temporary_name(entry.text) || entry.kind != base::EntryKind::regular) continue;
      if (const int error = dir->remove(entry.name); error == 0) {
        ++removed;
      } else {
        log::warn(log::filesystem, fmt::format("cannot remove {}: {}", entry.text, base::os_error_text(error)));
      }
    }
  }
  return removed;
}

}  // namespace quarn::filesystem
