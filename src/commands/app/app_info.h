#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/build_info.h"

namespace quarn::commands::app {

inline constexpr std::string_view app_version = config::build::version;
inline constexpr std::string_view release_channel = "beta";
// The platform the program was built for, as the version label names it.
#ifdef _WIN32
inline constexpr std::string_view build_platform = "Windows";
#else
inline constexpr std::string_view build_platform = "Linux";
#endif
inline constexpr std::string_view summon_shortcut_label = "Alt+Space";
// The label while the system refused the shortcut to us.
inline constexpr std::string_view summon_shortcut_unavailable_label = "Alt+Space (unavailable)";

struct AppVersionInfo {
  std::string version;
  std::string channel;
  std::string display_version;
};

AppVersionInfo get_app_version_info();
// The summon shortcut's text, or that it is unavailable.
std::string get_summon_shortcut_label(bool unavailable);

nlohmann::ordered_json to_json(const AppVersionInfo& info);

}  // namespace quarn::commands::app
