#pragma once

// Which font families the web engine finds on this system, asked of fontconfig as the engine asks it.

#include <string_view>

namespace quarn::shell::gtk {

// No installed font has this family name, the configuration binds no other family to it strongly and the engine
// has no stand-in name of its own for it: the engine's lookup of it comes back empty.
[[nodiscard]] bool font_family_missing(std::string_view family);

}  // namespace quarn::shell::gtk
