#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/build_info.h"

namespace quarn::commands::app {

inline constexpr std::string_view app_version = config::build::version;
inline constexpr std::string_view release_channel = "beta";
inline constexpr std::string_view summon_shortcut_label = "Alt+Space";

struct AppVersionInfo {
  std::string version;
  std::string channel;
  std::string display_version;
};

AppVersionInfo get_app_version_info();
std::string get_summon_shortcut_label();

nlohmann::ordered_json to_json(const AppVersionInfo& info);

}  // namespace quarn::commands::app
