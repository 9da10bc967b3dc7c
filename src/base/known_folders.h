#pragma once

#include <filesystem>
#include <optional>

namespace quarn::base {

// The user's roaming application-data folder: $XDG_DATA_HOME, else $HOME/.local/share (nullopt when neither
// is set to an absolute path); on Windows the known folder FOLDERID_RoamingAppData (nullopt when the lookup
// fails).
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's profile folder: $HOME, else the home directory of the user's passwd entry (nullopt when neither
// is known); on Windows the known folder FOLDERID_Profile.
std::optional<std::filesystem::path> profile_dir();

}  // namespace quarn::base
