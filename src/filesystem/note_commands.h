#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "filesystem/data_dir.h"
#include "filesystem/note_files.h"

namespace quarn::filesystem {

// Every ".md" file of the notes folder, newest first.
Result<std::vector<NoteInfo>> list_notes(const DataFolder& data);

// Writes a note under the name its kind and title give, then removes the previous file when the name
// changed. Never replaces another note's file.
Result<NoteInfo> write_note(const DataFolder& data, std::string_view title, std::string_view content, bool is_ephemeral,
                            const std::optional<std::string>& previous_filename);

Result<std::string> read_note(const DataFolder& data, std::string_view filename);

Status delete_note(const DataFolder& data, std::string_view filename);

// Moves drafts last written more than 48 hours before `now` (seconds since 1970) to the archive folder;
// answers how many moved.
Result<std::uint64_t> archive_stale_notes(const DataFolder& data, std::uint64_t now);

// Removes the half-written files a killed save left in the notes and archive folders (never a note: only
// our own temporary names). Run at start-up, while this process alone writes there. Answers how many went.
std::uint64_t remove_abandoned_writes(const DataFolder& data);

inline constexpr std::uint64_t stale_after_seconds = 48 * 60 * 60;

}  // namespace quarn::filesystem
