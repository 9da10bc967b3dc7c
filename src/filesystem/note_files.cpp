#include "filesystem/note_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "filesystem/alphanumeric_table.h"
#include "filesystem/data_dir.h"
#include "base/os_error.h"
#include "base/utf8.h"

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

bool begins_with_folder(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

Result<fs::path> resolve_note_path(std::string_view filename) {
  if (auto valid = validate_note_filename(filename); !valid) return fail(std::move(valid.error()));
  const fs::path folder = *notes_dir();
  const fs::path path = folder / filename;
  std::error_code error;
  if (!fs::exists(path, error)) return fail(fmt::format("Note does not exist: {}", filename));
  const fs::path canonical_folder = fs::canonical(folder, error);
  if (error) return fail(fmt::format("Notes directory error: {}", base::os_error_text(error)));
  fs::path canonical_note = fs::canonical(path, error);
  if (error) return fail(fmt::format("Note path error: {}", base::os_error_text(error)));
  if (!begins_with_folder(canonical_note, canonical_folder)) return fail(std::string(outside_notes_text));
  return canonical_note;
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

std::uint64_t seconds_since_epoch(const timespec& time) {
  return time.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(time.tv_sec);
}

std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace quarn::filesystem
