/*
 * Works out the folder that holds all persistent data, along with its notes and archive
 * subfolders. path() takes the app-data and profile folders either from a fresh system lookup or
 * from the fixed values stored by below(). It returns an existing data folder if there is one.
 * Otherwise it renames an earlier release's folder into place, or creates a new folder. The
 * subfolder accessors and make_private each call path() again, so no result is cached between
 * calls. Creation and permission failures are logged or ignored rather than returned, so callers
 * always get a path.
 */
#include "filesystem/data_dir.h"

#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/known_folders.h"
#include "base/logging.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace quarn::filesystem {
namespace {

namespace fs = std::filesystem;

// The last component of the data path, appended below the app-data folder, e.g. "/tmp/x" gives
// "/tmp/x/tolvek-quarn".
constexpr const char* data_folder_name = "tolvek-quarn";

bool path_exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// One rename of the whole folder; never a copy, so another volume fails.
Status move_legacy_folder(const fs::path& legacy, const fs::path& data) {
  // The parent is created first so that the rename has a folder to land in.
  if (data.has_parent_path()) {
    if (const auto error = base::create_private_folders(data.parent_path())) return fail(base::os_error_text(error));
  }
  if (const int error = base::rename_replacing(legacy, data); error != 0) {
    return fail(
        fmt::format("Could not move legacy data dir to {}: {}", base::display_path(data), base::os_error_text(error)));
  }
  return {};
}

fs::path folder_inside(const fs::path& data, const char* name) {
  fs::path folder = data / name;
  // A creation failure is dropped here, and the path is still returned.
  if (!path_exists(folder)) {
    (void)base::create_private_folders(folder);
  }
  return folder;
}

}  // namespace

// Where the earlier release kept its data, relative to the profile folder.
fs::path legacy_data_dir(const fs::path& profile) {
  return profile / ".gemini" / "antigravity" / "scratch" / "quarn_data";
}

DataFolder DataFolder::of_user() { return DataFolder(); }

// Clearing user_ makes path() use the stored folders instead of asking the system.
DataFolder DataFolder::below(fs::path app_data, std::optional<fs::path> profile) {
  DataFolder folder;
  folder.user_ = false;
  folder.app_data_ = std::move(app_data);
  folder.profile_ = std::move(profile);
  return folder;
}

Result<fs::path> DataFolder::path() const {
  // With no app-data folder, the data folder falls back to the current directory, as
  // "./tolvek-quarn".
  const auto app_data = user_ ? base::roaming_app_data_dir() : app_data_;
  const auto profile = user_ ? base::profile_dir() : profile_;
  fs::path data = app_data.value_or(fs::path(".")) / data_folder_name;
  // An existing data folder wins, so a legacy folder left beside it is never moved.
  if (path_exists(data)) return data;

  if (profile) {
    fs::path legacy = legacy_data_dir(*profile);
    if (path_exists(legacy)) {
      auto moved = move_legacy_folder(legacy, data);
      if (moved) return data;
      log::warn(log::filesystem, fmt::format("legacy data migration failed: {}", moved.error()));
      // The legacy folder stays in use while it cannot be moved, so its notes remain reachable.
      return legacy;
    }
  }

  // Only logged: the path is returned even when the folder could not be made.
  if (const auto error = base::create_private_folders(data)) {
    log::warn(log::filesystem, fmt::format("failed to create data directory: {}", base::os_error_text(error)));
  }
  return data;
}

// Every return of path() in this file carries a path, so the dereference always has a value.
Result<fs::path> DataFolder::notes() const { return folder_inside(*path(), "notes"); }

Result<fs::path> DataFolder::archive() const { return folder_inside(*path(), "archive"); }

void DataFolder::make_private(const fs::path& settings_folder) const {
  const fs::path data = *path();
  for (const fs::path& folder : {data, data / "notes", data / "archive", settings_folder}) {
    // A not-found error is skipped because notes and archive may not have been created yet.
    if (const int error = base::make_folder_private(folder); error != 0 && !base::is_not_found_error(error)) {
      log::warn(log::filesystem,
                fmt::format("cannot make {} private: {}", base::display_path(folder), base::os_error_text(error)));
    }
  }
}

}  // namespace quarn::filesystem
