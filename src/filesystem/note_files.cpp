#include "filesystem/note_files.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "filesystem/alphanumeric_table.h"

namespace quarn::filesystem {

namespace fs = std::filesystem;

nlohmann::ordered_json to_json(const NoteInfo& note) { return to_json(NoteInfo(note)); }

nlohmann::ordered_json to_json(NoteInfo&& note) {
  // The texts move into the record: a listing of every note's text is copied once less.
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["filename"] = std::move(note.filename);
  record["title"] = std::move(note.title);
  record["content"] = std::move(note.content);
  record["is_ephemeral"] = note.is_ephemeral;
  record["last_modified"] = note.last_modified;
  return record;
}

std::string sanitize_title(std::string_view title) {
  std::string stem;
  stem.reserve(title.size());
  while (!title.empty()) {
    // Titles come from JSON text and are valid UTF-8; a stray byte still counts as one replaced character.
    const auto decoded = base::decode_utf8(title);
    const std::size_t length = decoded ? decoded->length : 1;
    const bool kept = decoded && (decoded->value == U'_' || decoded->value == U'-' || is_alphanumeric(decoded->value));
    if (kept) {
      stem.append(title.substr(0, length));
    } else {
      stem.push_back('_');
    }
    title.remove_prefix(length);
  }
  return stem;
}

Status validate_note_filename(std::string_view filename) {
  if (filename.empty()) return fail(std::string(empty_filename_text));
  // A NUL would cut the name short at the system call.
  if (filename.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return fail(std::string(invalid_filename_text));
  }
  if (filename.find("..") != std::string_view::npos) return fail(std::string(invalid_filename_text));
  if (!filename.ends_with(".md")) return fail(std::string(not_markdown_text));
  return {};
}

Result<fs::path> resolve_note_path(const DataFolder& data, std::string_view filename) {
  if (auto valid = validate_note_filename(filename); !valid) return fail(std::move(valid.error()));
  const fs::path folder = *data.notes();
  // The name holds no separator, so this is the folder's own entry; a link in it is not resolved.
  const fs::path name = base::path_from_utf8(filename);
  const fs::path joined = folder / name;
  if (!base::entry_info(joined)) return fail(fmt::format("Note does not exist: {}", filename));
  // A name the system reads as more than a file name (a drive letter on Windows) would name another entry.
  if (joined.parent_path() != folder || joined.filename() != name) return fail(std::string(outside_notes_text));
  auto canonical_folder = base::canonical_path(folder);
  if (!canonical_folder) {
    return fail(fmt::format("Notes directory error: {}", base::os_error_text(canonical_folder.error())));
  }
  return *canonical_folder / name;
}

std::optional<std::string> not_a_note_file(const base::EntryInfo& entry) {
  if (entry.kind == base::EntryKind::regular) return std::nullopt;
  if (entry.kind == base::EntryKind::folder) return base::os_error_text(base::is_a_folder_error);
  return std::string(not_regular_cause);
}

std::optional<std::string> not_a_note_file(const fs::path& path) {
  auto entry = base::entry_info(path);
  if (!entry) return base::os_error_text(entry.error());
  return not_a_note_file(*entry);
}

Result<base::OpenedFile> open_note_file(const base::Folder& folder, const fs::path& name) {
  auto note = folder.open_for_reading(name);
  if (!note) {
    return fail(base::is_link_refusal(note.error()) ? std::string(not_regular_cause)
                                                    : base::os_error_text(note.error()));
  }
  if (auto why = not_a_note_file(note->info)) return fail(std::move(*why));
  return std::move(*note);
}

NameParts split_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

std::string_view listed_title(std::string_view filename) {
  std::string_view stem = split_file_name(filename).stem;
  if (stem.starts_with(draft_prefix)) {
    stem.remove_prefix(draft_prefix.size());
  } else if (stem.starts_with(saved_prefix)) {
    stem.remove_prefix(saved_prefix.size());
  }
  return stem;
}

std::uint64_t seconds_since_epoch(std::int64_t seconds) {
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace quarn::filesystem
