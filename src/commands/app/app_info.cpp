/*
 * Builds the version facts the page shows from the header's compile-time constants, and turns them
 * into JSON whose keys keep their insertion order.
 */
#include "commands/app/app_info.h"

#include <fmt/format.h>

namespace quarn::commands::app {

AppVersionInfo get_app_version_info() {
  // The display form joins version and platform: for example, version 1.2.0 built on Linux gives
  // "v1.2.0 (Linux)".
  return AppVersionInfo{std::string(app_version), std::string(release_channel),
                        fmt::format("v{} ({})", app_version, build_platform)};
}

std::string get_summon_shortcut_label(bool unavailable) {
  return std::string(unavailable ? summon_shortcut_unavailable_label : summon_shortcut_label);
}

nlohmann::ordered_json to_json(const AppVersionInfo& info) {
  nlohmann::ordered_json json;
  json["version"] = info.version;
  json["channel"] = info.channel;
  json["display_version"] = info.display_version;
  return json;
}

}  // namespace quarn::commands::app
