#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/folder.h"
#include "base/result.h"
#include "filesystem/atomic_file.h"
#include "filesystem/data_dir.h"

namespace quarn::filesystem {

// One note as the page sees it.
struct NoteInfo {
  std::string filename;
  std::string title;
  std::string content;
  bool is_ephemeral = false;
  std::uint64_t last_modified = 0;
};

nlohmann::ordered_json to_json(const NoteInfo& note);
nlohmann::ordered_json to_json(NoteInfo&& note);

inline constexpr std::string_view draft_marker = "<!-- ephemeral -->";
inline constexpr std::string_view draft_prefix = "temp_";
inline constexpr std::string_view saved_prefix = "vault_";

inline constexpr std::string_view empty_filename_text = "Filename cannot be empty";
inline constexpr std::string_view invalid_filename_text = "Invalid filename";
inline constexpr std::string_view not_markdown_text = "Note files must be .md";
inline constexpr std::string_view not_regular_cause = "not a regular file";
inline constexpr std::string_view outside_notes_text = "Access denied: path outside notes directory";

// Keeps letters and digits of every script, "_" and "-"; each other code point becomes one "_".
std::string sanitize_title(std::string_view title);

// Accepts a plain ".md" name inside the notes folder, or answers why not.
Status validate_note_filename(std::string_view filename);

// The canonical path of an entry of the notes folder. A link is the entry itself, never its target.
Result<std::filesystem::path> resolve_note_path(const DataFolder& data, std::string_view filename);

// Why an entry is no note file: nothing for a regular file; a folder's os error, or not_regular_cause for
// anything else (a link, whatever it points at, a pipe, a device).
std::optional<std::string> not_a_note_file(const base::EntryInfo& entry);

// The same for the entry at a path, as it is (a link is not followed); a failed look's cause too.
std::optional<std::string> not_a_note_file(const std::filesystem::path& path);

// Opens a note file of a folder for reading: never through a link, never waiting for a pipe's writer, and
// only a regular file. The cause text on failure.
Result<base::OpenedFile> open_note_file(const base::Folder& folder, const std::filesystem::path& name);

// A file name split as the listing sees it: the extension follows the last "." unless that dot starts the name.
struct NameParts {
  std::string_view stem;
  std::string_view extension;  // without the dot
  bool has_extension = false;
};
NameParts split_file_name(std::string_view name);

// The title the listing shows for a file name: its stem less one leading "temp_" or "vault_".
std::string_view listed_title(std::string_view filename);

// Seconds since 1970 of a file time, 0 before 1970.
std::uint64_t seconds_since_epoch(std::int64_t seconds);
std::uint64_t now_seconds();

}  // namespace quarn::filesystem
