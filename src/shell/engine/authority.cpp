/*
 * Decides whether a page may call a framework command and whether the opener may open a URL, from
 * the resolved capability. A command passes when it is granted, comes from a listed window label,
 * and comes from a local page if the capability requires that. URLs must match an allow pattern
 * and no deny pattern, using '*' globs. On a refusal the manifests are searched for a permission
 * to name in the error.
 */
#include "shell/engine/authority.h"

#include <algorithm>

#include <fmt/format.h>

namespace quarn::shell::engine {

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Authority::Authority(const ResolvedCapability& capability, const std::vector<PermissionManifest>& manifests)
    : granted_(capability.commands.begin(), capability.commands.end()),
      labels_(capability.window_labels.begin(), capability.window_labels.end()),
      local_only_(capability.local_pages_only),
      allow_urls_(capability.opener_allow_urls),
      deny_urls_(capability.opener_deny_urls),
      manifests_(manifests) {}

Status Authority::check(std::string_view command, const CallOrigin& origin) const {
  const bool allowed =
      granted_.contains(command) && labels_.contains(origin.window_label) && (origin.local_page || !local_only_);
  if (allowed) return {};
  // Name the permission that would grant the command, when the manifests know one.
  std::string hint;
  constexpr std::string_view prefix = "plugin:";
  if (command.starts_with(prefix) && command.find('|') != std::string_view::npos) {
    const auto bar = command.find('|');
    const auto group = command.substr(prefix.size(), bar - prefix.size());
    const auto name = std::string(command.substr(bar + 1));
    for (const auto& manifest : manifests_) {
      // A manifest matches either by the bare group or by the group with "core:" in front. When
      // several permissions allow the name, the last one found is the one named.
      if (manifest.group != group && manifest.group != fmt::format("core:{}", group)) continue;
      for (const auto& permission : manifest.permissions) {
        if (std::find(permission.allow.begin(), permission.allow.end(), name) != permission.allow.end()) {
          hint =
              fmt::format(". Permissions associated with this command: {}:{}", manifest.group, permission.identifier);
        }
      }
    }
  }
  return fail(fmt::format("{} not allowed{}", command, hint));
}

bool Authority::url_in_scope(std::string_view url) const {
  const auto matches = [url](const std::string& pattern) { return glob_match(pattern, url); };
  // An empty allow list admits nothing, and any deny match overrides an allow match.
  return std::any_of(allow_urls_.begin(), allow_urls_.end(), matches) &&
         std::none_of(deny_urls_.begin(), deny_urls_.end(), matches);
}

}  // namespace quarn::shell::engine
