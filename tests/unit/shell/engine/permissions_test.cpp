// The page's permission tables and the authority that enforces them.

#include "config/permissions.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/engine/authority.h"

namespace quarn::shell::engine {
namespace {

// The per-group counts and their 399 total pin the tables, so adding or dropping any permission
// changes a number here.
TEST(PermissionTables, ManifestsHoldTheShellsCommandGroups) {
  const auto manifests = config::permission_manifests();
  std::map<std::string, std::size_t> counts;
  std::size_t total = 0;
  for (const auto& manifest : manifests) {
    // counts is keyed by group, so a repeated group name would overwrite its entry while total
    // still adds both; the two checks together catch a duplicate.
    counts[manifest.group] = manifest.permissions.size();
    total += manifest.permissions.size();
  }
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},          {"core:app", 30},     {"core:event", 8},       {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2},   {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 156}, {"global-shortcut", 10}, {"opener", 7},
      {"os", 16},           {"process", 4},       {"store", 28},           {"updater", 8}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(total, 399u);
  const auto core = std::find_if(manifests.begin(), manifests.end(), [](const auto& m) { return m.group == "core"; });
  ASSERT_NE(core, manifests.end());
  // core holds no permissions of its own but has a default set of 9 entries.
  EXPECT_EQ(core->default_set->permissions.size(), 9u);
}

TEST(PermissionTables, CapabilityGrantsExactlyTheDefaultSets) {
  const auto manifests = config::permission_manifests();
  const auto capability = config::resolved_capability();
  EXPECT_EQ(capability.commands.size(), 121u);
  // Comparing the list's size with the size of its set shows the 121 commands contain no
  // duplicates.
  EXPECT_EQ(std::set<std::string>(capability.commands.begin(), capability.commands.end()).size(), 121u);
  // Resolve the default sets by hand and compare.
  std::set<std::string> resolved;
  for (const auto& manifest : manifests) {
    // core and global-shortcut are left out, as are groups without a default set; the capability
    // must hold exactly what remains.
    if (manifest.group == "core" || manifest.group == "global-shortcut" || !manifest.default_set) continue;
    // The "core:" prefix is dropped, so group "core:window" with allowed command "theme" resolves
    // to "plugin:window|theme".
    const std::string group = manifest.group.starts_with("core:") ? manifest.group.substr(5) : manifest.group;
    for (const auto& id : manifest.default_set->permissions) {
      for (const auto& permission : manifest.permissions) {
        if (permission.identifier != id) continue;
        for (const auto& command : permission.allow) resolved.insert("plugin:" + group + "|" + command);
      }
    }
  }
  EXPECT_EQ(resolved, std::set<std::string>(capability.commands.begin(), capability.commands.end()));
  EXPECT_EQ(capability.window_labels, std::vector<std::string>{"main"});
  // The opener scope keeps its patterns in this order.
  EXPECT_EQ(capability.opener_allow_urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// A grant needs the command in the capability, the label "main" and a local page; matching is
// exact, so a changed case or a trailing space is refused.
TEST(Authority, GrantsOnlyToTheMainWindowsOwnPages) {
  const Authority authority(config::resolved_capability(), config::permission_manifests());
  struct Case {
    const char* command;
    const char* label;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|theme", "main", true, true},
      {"plugin:store|load", "main", true, true},
      {"plugin:window|theme", "other", true, false},
      {"plugin:window|theme", "main", false, false},
      {"plugin:window|set_theme", "main", true, false},
      {"plugin:window|set_background_color", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:os|hostname", "main", true, false},
      {"plugin:global-shortcut|register", "main", true, false},
      {"plugin:Window|theme", "main", true, false},
      {"plugin:window|theme ", "main", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority.check(c.command, {c.label, c.local}).has_value(), c.allowed) << c.command << " " << c.label;
  }
  // The refusal names the command and the permission that would grant it.
  EXPECT_EQ(
      authority.check("plugin:window|set_theme", {"main", true}).error(),
      "plugin:window|set_theme not allowed. Permissions associated with this command: core:window:allow-set-theme");
}

// Patterns match the text literally from its start: "https:example.com" lacks the "//", and a
// leading space or an empty string does not match.
TEST(Authority, OpenerScopeAdmitsOnlyItsSchemes) {
  const Authority authority(config::resolved_capability(), config::permission_manifests());
  const std::pair<const char*, bool> cases[] = {
      {"mailto:support@example.com", true}, {"tel:+441234", true},          {"http://example.com", true},
      {"https://example.com/a?b", true},    {"file:///etc/passwd", false},  {"javascript:alert(1)", false},
      {"https:example.com", false},         {"httpx://example.com", false}, {"", false},
      {" https://example.com", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(authority.url_in_scope(url), allowed) << url;
}

}  // namespace
}  // namespace quarn::shell::engine
