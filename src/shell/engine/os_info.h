#pragma once

// The operating-system facility. The identity fields name the platform this shell stands in for; the host
// facts (architecture, kernel version, locale) are the machine's own.

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quarn::shell::engine {

// The object the page reads as window.__TOLVEK_OS_PLUGIN_INTERNALS__.
nlohmann::json os_internals();

// The user's locale as a BCP 47 tag, or null.
nlohmann::json os_locale();

}  // namespace quarn::shell::engine
