#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "filesystem/atomic_file.h"
#include "base/result.h"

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
inline constexpr std::string_view outside_notes_text = "Access denied: path outside notes directory";

// Keeps letters and digits of every script, "_" and "-"; each other code point becomes one "_".
std::string sanitize_title(std::string_view title);

// Accepts a plain ".md" name inside the notes folder, or answers why not.
Status validate_note_filename(std::string_view filename);

// The canonical path of an existing note inside the notes folder.
Result<std::filesystem::path> resolve_note_path(std::string_view filename);

// Whether a path begins, component by component, with a folder ("/notes-other" is not inside "/notes").
bool begins_with_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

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
std::uint64_t seconds_since_epoch(const timespec& time);
std::uint64_t now_seconds();

// Whether two stat records describe the same file.
inline bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace quarn::filesystem
