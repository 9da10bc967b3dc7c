#pragma once

#include <filesystem>

#include "base/result.h"

namespace quarn::filesystem {

// The folder that holds all persistent data. Worked out afresh on every call: created when missing, or an
// earlier release's folder moved into place. Always answers a path (the earlier folder while moving it
// fails); the folder may not exist when creating it failed.
Result<std::filesystem::path> data_dir();

// The `notes` and `archive` folders inside data_dir(), created with their parents when missing. A failure to
// create is silent: the command that touches a file there reports it.
Result<std::filesystem::path> notes_dir();
Result<std::filesystem::path> archive_dir();

// Takes other users' access off the data folder, its notes and archive folders and the page's settings
// folder, as they stand: an earlier release made them under the umask. Run at start-up.
void make_data_folders_private(const std::filesystem::path& settings_folder);

// The earlier release's data folder below a profile folder.
std::filesystem::path legacy_data_dir(const std::filesystem::path& profile);

}  // namespace quarn::filesystem
