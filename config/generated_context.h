#pragma once

// The application's build-time configuration for the shell.

#include <string_view>

#include "config/build_info.h"
#include "shell/context.h"

namespace quarn::config {

// The application's identifier: its well-known name on the session bus, and the name of the framework's
// per-application data folder.
inline constexpr std::string_view app_identifier = build::app_identifier;

// The page's files as compiled into the program (the page's build in the build folder, embedded at build time).
shell::AssetTable embedded_asset_table();

// Moves the page's files into the whole configuration value.
shell::GeneratedContext build_generated_context(shell::AssetTable assets);

// The content-security policy, as configured (without the script hashes the shell adds).
extern const char* const content_security_policy;

}  // namespace quarn::config
