#pragma once

#include <vector>

#include "shell/context.h"

namespace quarn::config {

// The shell's permission data, one manifest per command group.
std::vector<shell::PermissionManifest> permission_manifests();

// The page's one capability: the default sets of the core groups, opener, os, process, store and updater,
// only in the window "main", only for the app's own pages.
shell::ResolvedCapability resolved_capability();

}  // namespace quarn::config
