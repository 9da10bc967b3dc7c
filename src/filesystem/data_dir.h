#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace quarn::filesystem {

// Where all persistent data lives. A value handed to whoever needs the folder: the user's own looks the known
// folders up again on every use, so the folder is worked out afresh each time; one below fixed known folders
// serves tests and tools without touching the environment.
class DataFolder {
 public:
  // The user's: below the roaming application-data folder, with the earlier release's folder under the profile.
  static DataFolder of_user();
  // Below fixed folders standing in for the roaming application-data folder and the profile.
  static DataFolder below(std::filesystem::path app_data, std::optional<std::filesystem::path> profile = std::nullopt);

  // The folder itself: created when missing, or an earlier release's folder moved into place. Always answers a
  // path (the earlier folder while moving it fails); the folder may not exist when creating it failed.
  Result<std::filesystem::path> path() const;

  // The `notes` and `archive` folders inside it, created with their parents when missing. A failure to create
  // is silent: the command that touches a file there reports it.
  Result<std::filesystem::path> notes() const;
  Result<std::filesystem::path> archive() const;

  // Takes other users' access off the folder, its notes and archive folders and the page's settings folder, as
  // they stand: an earlier release made them under the umask. Run at start-up.
  void make_private(const std::filesystem::path& settings_folder) const;

 private:
  DataFolder() = default;

  bool user_ = true;
  std::optional<std::filesystem::path> app_data_;
  std::optional<std::filesystem::path> profile_;
};

// The earlier release's data folder below a profile folder.
std::filesystem::path legacy_data_dir(const std::filesystem::path& profile);

}  // namespace quarn::filesystem
