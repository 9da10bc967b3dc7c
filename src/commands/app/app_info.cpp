#include "commands/app/app_info.h"

#include <fmt/format.h>

namespace quarn::commands::app {

AppVersionInfo get_app_version_info() {
  return AppVersionInfo{std::string(app_version), std::string(release_channel),
                        fmt::format("v{} (Windows)", app_version)};
}

std::string get_summon_shortcut_label() { return std::string(summon_shortcut_label); }

nlohmann::ordered_json to_json(const AppVersionInfo& info) {
  nlohmann::ordered_json json;
  json["version"] = info.version;
  json["channel"] = info.channel;
  json["display_version"] = info.display_version;
  return json;
}

}  // namespace quarn::commands::app
